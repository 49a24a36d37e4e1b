/*
 * Keeps what is known of each listed file and turns it into the table's cells, colours, tooltips
 * and sort values. Each row has a small record at the same index as its path; result texts are
 * packed into shared blocks, and reasons are kept apart by row number. ListGrew fits the records
 * to the list, BeginRun sets them waiting, Reported and SetReason fill them in, and EndRun marks
 * those left over. Reported, SetReason and Restored send no signal, so their caller has to follow
 * with RowsUpdated.
 */
#include "app/run_rows_model.h"

#include <sys/stat.h>

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <algorithm>

#include "app/error_texts.h"

namespace dorvane {

namespace {

// A view into the argument, valid as long as the path is. Without a slash the whole path is the
// name.
std::string_view NameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // Keeps the slash for a file in the root: "/a.jpg" gives "/", while "/p/a.jpg" gives "/p".
  return path.substr(0, slash == 0 ? 1 : slash);
}

// Bytes that are not valid UTF-8 turn into replacement characters, so the text is for showing and
// cannot be used as a path again.
QString Text(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Folds only A to Z, so the order does not depend on the locale; other bytes are compared as they
// are.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Compares runs of digits by value and everything else byte by byte without regard to case, so
// "img2" comes before "IMG10". Zero does not mean the same text: "IMG007" and "img7" are equal
// here, and callers need a further tie-break.
int NaturalCompare(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Leading zeros say nothing of the value; more digits mean more.
      std::size_t si = i;
      std::size_t sj = j;
      while (si < a.size() && a[si] == '0') ++si;
      while (sj < b.size() && b[sj] == '0') ++sj;
      std::size_t ei = si;
      std::size_t ej = sj;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      // The digits are never turned into a number, so a run of any length cannot overflow. For
      // "0099" and "100" the zeros are skipped, two digits stand against three, and 99 is less.
      // Runs of equal length compare as text, which then agrees with their value.
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      if (const int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); c != 0)
        return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    // As unsigned bytes, the parts of a non-ASCII character sort after ASCII whether or not char
    // is signed.
    const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
    const auto cb = static_cast<unsigned char>(LowerAscii(b[j]));
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  // One text has run out: the shorter comes first, as "a" before "a1".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

RunRowsModel::RunRowsModel(const TargetPathList& paths, QObject* parent)
    : QAbstractTableModel(parent), paths_(paths) {}

void RunRowsModel::ListCleared() {
  beginResetModel();
  // Assigning new vectors gives the memory of a long list back, which clear() would hold on to.
  facts_ = std::vector<Facts>();
  results_ = std::vector<std::string>();
  reasons_.clear();
  endResetModel();
}

void RunRowsModel::ListGrew(int first) {
  const int count = paths_.Count();
  first = std::clamp(first, 0, static_cast<int>(facts_.size()));
  if (count <= first) return;
  // A reset rather than an insertion: the sorting proxy then sorts the
  // whole list once instead of placing thousands of rows one by one.
  beginResetModel();
  // Cutting back first makes every row from `first` on start with fresh facts while earlier rows
  // keep theirs. With 100 rows, a `first` of 100 and a list of 150, the old hundred stay and 50
  // are added.
  facts_.resize(static_cast<std::size_t>(first));
  facts_.resize(static_cast<std::size_t>(count));
  endResetModel();
}

// The facts hold positions inside the result blocks, so the two are cleared together. Remembered
// file times and undo marks go as well.
void RunRowsModel::BeginRun(bool preview) {
  for (Facts& facts : facts_) {
    facts = Facts();
    facts.state = State::kWaiting;
    facts.previewed = preview;
  }
  results_.clear();
  reasons_.clear();
  if (!facts_.empty()) RowsUpdated(0, static_cast<int>(facts_.size()) - 1);
}

void RunRowsModel::Reported(int index, std::string&& row, StampOutcome outcome, bool alreadySet) {
  const auto i = static_cast<std::size_t>(index);
  // A report for a row the model does not have is ignored.
  if (index < 0 || i >= facts_.size()) return;
  Facts& facts = facts_[i];
  facts.state = State::kReported;
  facts.outcome = outcome;
  facts.alreadySet = alreadySet;
  facts.timeKnown = false;  // the run may have changed it
  // The row text begins with the path, which the list holds: only the rest
  // is kept. A result too long for its place (no date text is) goes
  // unsaid rather than cut.
  const std::string_view path = paths_[index];
  const std::string_view suffix = std::string_view(row).starts_with(path)
                                      ? std::string_view(row).substr(path.size())
                                      : std::string_view();
  // Set before the early returns below, so a row whose text is not kept shows none instead of
  // pointing at an old one.
  facts.resultSize = 0;
  constexpr std::size_t kBlockBytes = std::size_t{1} << kBlockBits;
  if (suffix.empty() || suffix.size() > UINT16_MAX) return;
  // A text never spans two blocks. As the suffix is not empty, the offset where it starts stays
  // below kBlockBytes and fits in kBlockBits bits.
  if (results_.empty() || results_.back().size() + suffix.size() > kBlockBytes) {
    // The block number has only the remaining bits of a 32-bit position. Once those are used up,
    // further texts are left out, while state and outcome are still recorded.
    if (results_.size() >= (std::size_t{1} << (32 - kBlockBits))) return;
    results_.emplace_back().reserve(kBlockBytes);
  }
  std::string& block = results_.back();
  // Block number in the high bits, offset in the low ones. If kBlockBits were 16, offset 5 in the
  // third block would be 2 * 65536 + 5 = 131077. Suffix takes it apart again.
  facts.resultAt = static_cast<std::uint32_t>((results_.size() - 1) << kBlockBits | block.size());
  facts.resultSize = static_cast<std::uint16_t>(suffix.size());
  block += suffix;
}

// A later reason for the same row replaces the earlier one. The row has to be in the list, since
// FailedRows uses it as an index without a check.
void RunRowsModel::SetReason(int index, const FailureReason& reason) { reasons_[index] = reason; }

void RunRowsModel::RowsUpdated(int first, int last) {
  if (first > last || facts_.empty()) return;
  // Names and folders are left out, as no run changes them. The columns from the current time to
  // the result have to stay next to each other for this range to cover them.
  emit dataChanged(index(first, kCurrentTime), index(last, kResult));
}

// To be called when all reports are in, since a row still waiting is then taken as not reached.
// Waiting rows 3 and 8 give one update of 3 to 8.
void RunRowsModel::EndRun() {
  int first = -1;
  int last = -1;
  for (std::size_t i = 0; i < facts_.size(); ++i) {
    if (facts_[i].state != State::kWaiting) continue;
    facts_[i].state = State::kNotReached;
    if (first < 0) first = static_cast<int>(i);
    last = static_cast<int>(i);
  }
  RowsUpdated(first, last);
}

void RunRowsModel::Restored(int index, bool undo) {
  const auto i = static_cast<std::size_t>(index);
  // A negative index has become a huge one by the cast and is turned away here too.
  if (i >= facts_.size()) return;
  // 1 stands for undone, 2 for redone; zero means the run's own result still shows.
  facts_[i].restored = undo ? 1 : 2;
  facts_[i].timeKnown = false;
}

// The row has to be in range. A file that already had its date is neither to change nor changed,
// and waiting rows and those of another camera match only kAll.
bool RunRowsModel::Matches(int row, RowFilter filter) const {
  const Facts& facts = facts_[static_cast<std::size_t>(row)];
  const bool reported = facts.state == State::kReported;
  switch (filter) {
    case RowFilter::kAll:
      return true;
    case RowFilter::kToChange:
      // Dated by a preview, or listed and not run yet: what 開始 would change.
      return facts.state == State::kListed ||
             (reported && facts.previewed && facts.outcome == StampOutcome::kSet &&
              !facts.alreadySet);
    case RowFilter::kChanged:
      return reported && !facts.previewed && facts.outcome == StampOutcome::kSet &&
             !facts.alreadySet;
    case RowFilter::kFailed:
      return reported &&
             (facts.outcome == StampOutcome::kFailed || facts.outcome == StampOutcome::kUnknown);
    case RowFilter::kNoDate:
      return reported && facts.outcome == StampOutcome::kNotRead;
    case RowFilter::kNotReached:
      return facts.state == State::kNotReached;
  }
  return true;
}

// Walks the whole list on each call, so it suits a summary better than a step done for every file.
int RunRowsModel::CountOf(RowFilter filter) const {
  int count = 0;
  for (int i = 0; i < static_cast<int>(facts_.size()); ++i) count += Matches(i, filter) ? 1 : 0;
  return count;
}

// By name, then folder, then place in the list. "/a/IMG_7.jpg" and "/b/img_007.jpg" tie on the
// name and are settled by the folder; the row number keeps even equal paths in a fixed order.
bool RunRowsModel::NameLess(int a, int b) const {
  const auto& pathA = paths_[a];
  const auto& pathB = paths_[b];
  const std::string_view viewA(pathA);
  const std::string_view viewB(pathB);
  if (const int c = NaturalCompare(NameOf(viewA), NameOf(viewB)); c != 0) return c < 0;
  if (const int c = NaturalCompare(FolderOf(viewA), FolderOf(viewB)); c != 0) return c < 0;
  return a < b;
}

// The result text with its leading separator, or empty when none was kept. The view points into a
// block and holds only while the blocks stay as they are.
std::string_view RunRowsModel::Suffix(int row) const {
  const Facts& facts = facts_[static_cast<std::size_t>(row)];
  if (facts.resultSize == 0) return {};
  const std::string& block = results_[facts.resultAt >> kBlockBits];
  return std::string_view(block).substr(facts.resultAt & ((1u << kBlockBits) - 1),
                                        facts.resultSize);
}

std::string_view RunRowsModel::ResultPart(int row) const {
  // A name may itself hold a TAB: the result follows the known path.
  const std::string_view suffix = Suffix(row);
  // Drops the separator. The check is needed because substr(1) on an empty view throws.
  return suffix.empty() ? suffix : suffix.substr(1);
}

// Puts the full texts together again for the log, path plus suffix. A row without a result is its
// path alone, so there is one entry for each listed file.
std::vector<std::string> RunRowsModel::Rows() const {
  std::vector<std::string> rows;
  rows.reserve(facts_.size());
  for (int i = 0; i < static_cast<int>(facts_.size()); ++i) {
    std::string& row = rows.emplace_back(paths_[i]);
    row += Suffix(i);
  }
  return rows;
}

std::string_view RunRowsModel::DatePart(int row) const {
  if (facts_[static_cast<std::size_t>(row)].outcome != StampOutcome::kSet) return {};
  const std::string_view result = ResultPart(row);
  // Up to the first TAB, or the whole result when there is none, as find then gives npos.
  return result.substr(0, result.find('\t'));
}

std::string_view RunRowsModel::SourcePart(int row) const {
  if (facts_[static_cast<std::size_t>(row)].outcome != StampOutcome::kSet) return {};
  const std::string_view result = ResultPart(row);
  const std::size_t tab = result.find('\t');
  // The plain run takes the shooting date alone.
  return tab == std::string_view::npos ? std::string_view("exif") : result.substr(tab + 1);
}

// Asks the disk once and remembers the answer, in nanoseconds since 1970. A failed stat is
// remembered too, so a missing file is not tried at every repaint. BeginRun, Reported and Restored
// drop the answer, and the next look reads it anew.
std::int64_t RunRowsModel::CurrentTime(int row) const {
  const Facts& facts = facts_[static_cast<std::size_t>(row)];
  if (!facts.timeKnown) {
    // Read when shown: only the rows in sight, or all when sorted by it.
    struct stat status {};
    facts.current = stat(paths_.Paths().CString(static_cast<std::size_t>(row)), &status) == 0
                        ? static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                              status.st_mtim.tv_nsec
                        : kNoTime;
    facts.timeKnown = true;
  }
  return facts.current;
}

// Empty for a file whose time could not be read. Division alone rounds toward zero, so negative
// times go another way: -1,500,000,000 ns becomes 1,499,999,999 / 1,000,000,000 = 1, then -1 - 1 =
// -2 seconds.
QString RunRowsModel::CurrentTimeText(int row) const {
  const std::int64_t time = CurrentTime(row);
  if (time == kNoTime) return QString();
  // Whole seconds, rounded down also before 1970.
  const std::int64_t seconds =
      time >= 0 ? time / 1'000'000'000 : -((-(time + 1)) / 1'000'000'000) - 1;
  return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// Also takes a row that does not exist, such as -1, and gives an empty text; ShowRowDetail asks
// before it checks its index.
QString RunRowsModel::ReasonText(int row) const {
  const auto found = reasons_.find(row);
  return found == reasons_.end() ? QString() : FailureReasonText(found->second);
}

std::vector<std::pair<int, FailureReason>> RunRowsModel::FailedRows() const {
  std::vector<std::pair<int, FailureReason>> found;
  for (const auto& [row, reason] : reasons_) {
    const Facts& facts = facts_[static_cast<std::size_t>(row)];
    // A dated row's reason is a note (a sidecar passed over), no failure.
    if (facts.outcome != StampOutcome::kSet) found.emplace_back(row, reason);
  }
  // In list order, because SummaryDetails names the first files under each reason as they come.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return found;
}

QString RunRowsModel::ResultText(int row) const {
  const Facts& facts = facts_[static_cast<std::size_t>(row)];
  const auto withReason = [this, row](QString word) {
    const QString reason = ReasonText(row);
    return reason.isEmpty() ? word : word + QStringLiteral(": ") + reason;
  };
  // Comes before state and outcome, so an undo or redo hides what the run said about the row.
  if (facts.restored != 0) return facts.restored == 1 ? tr("元に戻しました") : tr("やり直しました");
  switch (facts.state) {
    case State::kListed:
    case State::kWaiting:
      return QString();
    case State::kNotReached:
      return tr("未処理 (中止)");
    case State::kReported:
      break;
  }
  switch (facts.outcome) {
    case StampOutcome::kSet:
      // A preview has set nothing yet, so it says only whether the file would change. After a real
      // run the date itself is shown.
      if (facts.previewed) return facts.alreadySet ? tr("変更なし") : tr("変更予定");
      return Text(DatePart(row));  // the date set, as the log says it
    case StampOutcome::kFailed:
      return withReason(tr("失敗"));
    case StampOutcome::kUnknown:
      return withReason(tr("不明"));
    case StampOutcome::kNotRead:
      return withReason(tr("日付なし"));
    case StampOutcome::kOtherCamera:
      // The run is limited to one camera: this file was left as it is.
      return tr("対象外 (別のカメラ)");
  }
  return QString();
}

int RunRowsModel::rowCount(const QModelIndex& parent) const {
  // Cells have no children; answering with the count for a valid parent would make the table look
  // like a tree.
  return parent.isValid() ? 0 : static_cast<int>(facts_.size());
}

int RunRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant RunRowsModel::data(const QModelIndex& index, int role) const {
  const int row = index.row();
  if (!index.isValid() || row < 0 || row >= static_cast<int>(facts_.size())) return {};
  const Facts& facts = facts_[static_cast<std::size_t>(row)];
  const auto& path = paths_[row];
  const std::string_view pathView(path);
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case kName:
          return Text(NameOf(pathView));
        case kFolder:
          return Text(FolderOf(pathView));
        case kCurrentTime:
          return CurrentTimeText(row);
        case kNewDate:
          return Text(DatePart(row));
        case kSource:
          return Text(SourcePart(row));
        case kResult:
          return ResultText(row);
        default:
          return {};
      }
    case Qt::ToolTipRole: {
      // The whole path, and why the row says what it says.
      const QString reason = ReasonText(row);
      // The cell already stands for the reason, so the path is left out here; the other columns
      // give the path first.
      if (index.column() == kResult && !reason.isEmpty()) return reason;
      return reason.isEmpty() ? Text(pathView) : Text(pathView) + u'\n' + reason;
    }
    case Qt::ForegroundRole:
      // An undone or redone row loses the red, since its text no longer speaks of the failure.
      if (index.column() == kResult && facts.state == State::kReported && facts.restored == 0 &&
          (facts.outcome == StampOutcome::kFailed || facts.outcome == StampOutcome::kUnknown)) {
        return QBrush(QColor(255, 0, 0));  // also on the selected row
      }
      return {};
    case kSortRole:
      switch (index.column()) {
        case kCurrentTime:
          // The number rather than the shown text, which drops the fraction of a second. Sorting
          // by this column reads the time of each row.
          return static_cast<qlonglong>(CurrentTime(row));
        case kResult:
          // Groups by state first and outcome within it: state 3 with outcome 2 gives 26, above
          // the highest of state 2, which is 23. This holds while outcomes stay below 8.
          return static_cast<int>(facts.state) * 8 + static_cast<int>(facts.outcome);
        default:
          // These columns sort by what they show. For names the proxy does not ask here but uses
          // NameLess.
          return data(index, Qt::DisplayRole);
      }
    default:
      return {};
  }
}

QVariant RunRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kName:
      return tr("名前");
    case kFolder:
      return tr("フォルダー");
    case kCurrentTime:
      return tr("現在の更新日時");
    case kNewDate:
      return tr("設定する日時");
    case kSource:
      return tr("情報源");
    case kResult:
      return tr("結果");
    default:
      return {};
  }
}

}  // namespace dorvane
