// The target list: the files a run takes, as the user adds them (a
// directory, files, a drop, paths a later start hands over) and clears them.
#include <QCheckBox>
#include <QLineEdit>
#include <QStatusBar>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "app/busy_cursor.h"
#include "app/dialog_provider.h"
#include "app/main_window.h"
#include "app/run_rows_model.h"
#include "support/paths.h"

namespace dorvane {

std::string ExtensionListText(const QString& field, ReadMode mode) {
  // Words parted by commas, semicolons or blanks; in each, the stars of a
  // file pattern dropped and the rest parted at its dots: "*.jpg *.heic"
  // and ".jpg.heic" are both ".jpg.heic". A word of stars and dots alone
  // ("*", "*.*"), or a field that names no extension, means every format
  // the read knows.
  std::string out;
  bool every = false;
  QString word;
  const auto flush = [&out, &word, &every] {
    if (word.isEmpty()) return;
    bool named = false;
    for (const QString& piece : word.split(u'.', Qt::SkipEmptyParts)) {
      qsizetype star = 0;
      while (star < piece.size() && piece[star] == u'*') ++star;
      if (star == piece.size()) continue;
      out += '.';
      out += piece.mid(star).toStdString();
      named = true;
    }
    if (!named) every = true;
    word.clear();
  };
  for (const QChar c : field) {
    if (c == u',' || c == u';' || c.isSpace()) {
      flush();
    } else {
      word += c;
    }
  }
  flush();
  if (every || out.empty()) return KnownExtensions(mode);
  return out;
}

QString OpenFilesFilter(ReadMode mode) {
  // The file dialog matches names case by case: each extension in the two
  // cases names are usually written in.
  QStringList patterns;
  for (const QString& extension :
       QString::fromStdString(KnownExtensions(mode)).split(u'.', Qt::SkipEmptyParts)) {
    patterns << QStringLiteral("*.") + extension.toLower()
             << QStringLiteral("*.") + extension.toUpper();
  }
  patterns.removeDuplicates();
  return QCoreApplication::translate("dorvane", "画像・動画ファイル") + " (" + patterns.join(u' ') +
         ");;" +
         QCoreApplication::translate("dorvane", "JPEGファイル(*.JPG) (*.JPG *.JPE *.JPEG)") + ";;" +
         QCoreApplication::translate("dorvane", "すべてのファイル") + " (*)";
}

void TDorvaneForm::ClearLists() {
  FPathList.Clear();
  rows_model_->ListCleared();
  given_paths_.clear();
  search_errors_.clear();
  FDone = false;
  ProgressRow->hide();
  UpdateActions();
}

void TDorvaneForm::CollectFiles(const std::string& directory, std::vector<std::string>& out,
                                std::vector<CollectError>* errors) const {
  dorvane::CollectFiles(directory, ExtensionListText(FextEdit->text(), read_mode_),
                        OptSubCheckBox->isChecked(), out, errors);
}

void TDorvaneForm::ShowSearchResult(const std::vector<CollectError>& errors, std::size_t found) {
  // What the search found, or that it found nothing, and how many files the
  // list holds; then the directories that could not be read, the first
  // named with its reason.
  QString text;
  if (found == 0) text = tr("対象ファイルが見つかりませんでした");
  if (FPathList.Count() > 0) {
    if (!text.isEmpty()) text += tr("。");
    text += tr("%n個の対象ファイルがあります", nullptr, FPathList.Count());
  }
  if (!errors.empty()) {
    // The path is shown as the list shows it, with replacement characters
    // where its bytes are not UTF-8.
    const CollectError& first = errors.front();
    text +=
        tr("。") +
        tr("読み込めないディレクトリが%n個あります: ", nullptr, static_cast<int>(errors.size())) +
        QStringLiteral("\"") + QString::fromStdString(first.path) + QStringLiteral("\" (") +
        CollectErrorText(first.reason) + QStringLiteral(")");
    search_errors_.insert(search_errors_.end(), errors.begin(), errors.end());
  }
  SetStatusText(text);
}

void TDorvaneForm::MergeCandidates(std::vector<std::string>&& candidates) {
  // The new rows are plain; the rows listed before keep what a preview (or,
  // for paths handed over during a run, the run) said of them.
  const int before = FPathList.Count();
  FPathList.Merge(std::move(candidates));
  rows_model_->ListGrew(before);
  UpdateActions();
}

void TDorvaneForm::AddDirBtnClick() {
  ReportErrors([this] {
    const QUrl chosen = dialogs_->SelectDirectory(this, tr("画像ディレクトリを追加"),
                                                  QString::fromStdString(FImgSrcDir));
    // A cancelled dialog leaves the list, a finished one too, as it was.
    if (!chosen.isLocalFile()) return;
    if (FDone) ClearLists();
    FImgSrcDir = LocalPath(chosen);
    last_file_dir_ = FImgSrcDir;
    given_paths_.push_back(FImgSrcDir);
    BusyCursor busy;
    DisabledWidget panel(OpPanel);
    SetStatusText(tr("ファイル検索中..."));
    std::vector<std::string> candidates;
    std::vector<CollectError> errors;
    CollectFiles(FImgSrcDir, candidates, &errors);
    const std::size_t found = candidates.size();
    MergeCandidates(std::move(candidates));
    ShowSearchResult(errors, found);
  });
}

void TDorvaneForm::AddFileBtnClick() {
  ReportErrors([this] {
    OpenFilesRequest request;
    request.title = tr("画像ファイルを追加");
    request.filter = OpenFilesFilter(read_mode_);
    // Where the dialog was last left (at first, the last directory added).
    request.initialFileName = QString::fromStdString(last_file_dir_);
    if (!request.initialFileName.endsWith(u'/')) request.initialFileName += u'/';
    request.multiSelect = true;
    const QList<QUrl> files = dialogs_->OpenFiles(this, request);
    std::vector<std::string> candidates;
    candidates.reserve(static_cast<std::size_t>(files.size()));
    for (const QUrl& file : files) {
      if (file.isLocalFile()) candidates.push_back(LocalPath(file));
    }
    if (candidates.empty()) return;  // cancelled: the list stays as it was
    last_file_dir_ = std::filesystem::path(candidates.front()).parent_path().string();
    if (FDone) ClearLists();
    given_paths_.insert(given_paths_.end(), candidates.begin(), candidates.end());
    MergeCandidates(std::move(candidates));
    SetStatusText(tr("%n個の対象ファイルがあります", nullptr, FPathList.Count()));
  });
}

void TDorvaneForm::WMDropFiles(const std::vector<std::string>& names) {
  if (FRunning) {  // the list stays still during a run
    TakeHandedPaths(names);
    return;
  }
  AddDropped(names, false);
}

void TDorvaneForm::AddDropped(const std::vector<std::string>& names, bool keepResults) {
  ReportErrors([this, &names, keepResults] {
    if (!names.empty()) {
      BusyCursor busy;
      DisabledWidget panel(OpPanel);
      std::vector<std::string> candidates;
      std::vector<CollectError> errors;
      for (const std::string& path : names) {
        // Follows a symbolic link to its target. A name that cannot be
        // looked at counts as a directory: its search finds nothing and says
        // why.
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(path, error);
        const bool directory = error || status.type() == std::filesystem::file_type::not_found ||
                               status.type() == std::filesystem::file_type::directory;
        if (directory) {
          SetStatusText(tr("ファイル検索中..."));
          StatusBar1->repaint();
          CollectFiles(path, candidates, &errors);
          SetStatusText(QString());
          StatusBar1->repaint();
        } else {
          candidates.push_back(path);  // dropped files skip the extension list
        }
      }
      // A finished run's list is discarded, unless the paths waited for it.
      if (FDone && !keepResults) {
        ClearLists();
      }
      given_paths_.insert(given_paths_.end(), names.begin(), names.end());
      const std::size_t found = candidates.size();
      MergeCandidates(std::move(candidates));
      ShowSearchResult(errors, found);
      if (!keepResults) FDone = false;
    }
    if (isMinimized()) showNormal();
    activateWindow();
    raise();
  });
}

void TDorvaneForm::TakeHandedPaths(const std::vector<std::string>& names) {
  if (FRunning) {
    // Taken now (the later start has its answer), added once the work in
    // hand ends; the status line says they wait.
    handed_paths_.insert(handed_paths_.end(), names.begin(), names.end());
    SetStatusText(status_base_);
    if (isMinimized()) showNormal();
    activateWindow();
    raise();
    return;
  }
  WMDropFiles(names);
}

QString TDorvaneForm::WaitingText() const {
  if (handed_paths_.empty()) return QString();
  return tr("  (追加待ち: %n件)", nullptr, static_cast<int>(handed_paths_.size()));
}

void TDorvaneForm::TakeWaitingPaths() {
  if (handed_paths_.empty() || FRunning) return;
  std::vector<std::string> names;
  names.swap(handed_paths_);
  AddDropped(names, true);
}

void TDorvaneForm::ClrListActionExecute() {
  if (FRunning) return;
  ClearLists();
  SetStatusText(tr("対象ディレクトリまたはファイルを指定してください (ドロップ可)"));
}

void TDorvaneForm::ClrListActionUpdate() {
  ClrListAction->setEnabled(!FRunning && FPathList.Count() >= 1);
}

}  // namespace dorvane
