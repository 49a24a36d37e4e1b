// The modal dialogs of the window, behind a seam that tests replace so that
// nothing ever waits for a person to click.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <string>
#include <vector>

#include "sources/date_sources.h"

class QWidget;

namespace dorvane {

// How the open-file dialog is set up for one use.
struct OpenFilesRequest {
  QString title;
  // Qt's "description (patterns)" form; several filters parted by ";;", the
  // first one chosen.
  QString filter;
  QString defaultSuffix;
  QString initialFileName;
  bool multiSelect = false;
};

// What the 設定 dialog sets: the options the settings file holds beyond the
// form's own controls. The dialog checks every value before it lets them go.
struct WindowSettings {
  bool strictRead = false;       // [Option] StrictRead
  int readThreads = 0;           // [Option] ReadThreads; 0 for as many as suit the system
  bool journal = true;           // [Option] Journal
  bool journalAvailable = true;  // whether there is a journal directory at all
  // [Option] Sources: where a date is looked for, in order.
  std::vector<DateSource> sources = DefaultDateSources();
  bool useOffset = false;  // [Option] UseOffset
  std::int64_t shift = 0;  // [Option] Shift, in seconds; 0 for none
  bool precise = false;    // [Option] Precise
  // [Option] Camera: the camera a run is limited to ("MAKE/MODEL", or one of
  // them), trimmed; empty for every file.
  std::string camera = {};
  bool operator==(const WindowSettings&) const = default;
};

// One journal of the 履歴 dialog, as the window words it.
struct HistoryRow {
  QString time;      // when it started, local time
  QString command;   // what ran it
  qint64 files = 0;  // the files it changed
  bool finished = false;
  QString state;  // where the run stands, or what the undo or redo did
  // Whether its run can be undone or redone: a run's own row, or that of an
  // undo or redo of it, acts on the run. Neither for a journal that cannot
  // be read (then `state` says why).
  bool canUndo = false;
  bool canRedo = false;
  // The folders of the run (of the run an undo or redo acts on).
  QStringList folders;
};

// What the 履歴 dialog was closed with.
struct HistoryChoice {
  enum class Action { kNone, kUndo, kRedo };
  Action action = Action::kNone;
  int row = -1;  // in the rows the dialog was given
};

// The local file path of a file URL as the bytes the system uses. Names
// that are not UTF-8 keep their bytes (a QString would replace them).
std::string LocalPath(const QUrl& url);

// The dialogs answer URLs rather than texts for the same reason.
class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  // The chosen directory, or an empty URL when the user cancels.
  virtual QUrl SelectDirectory(QWidget* owner, const QString& caption,
                               const QString& startDirectory) = 0;
  // The chosen files in the dialog's order; empty on cancel.
  virtual QList<QUrl> OpenFiles(QWidget* owner, const OpenFilesRequest& request) = 0;
  // A modal message with a single OK button and no icon.
  virtual void ShowMessage(QWidget* owner, const QString& caption, const QString& text) = 0;
  // The end of a run: `text`, then `details` (may be empty) in smaller type.
  // The real box does not wait and stands beside the window where the
  // screen has room, so the rows stay in sight and can be scrolled; by
  // default it is ShowMessage without the details.
  virtual void ShowSummary(QWidget* owner, const QString& caption, const QString& text,
                           const QString& details);
  // The 設定 dialog over `settings`; false when cancelled (then `settings`
  // is left as it was). Cancelled by default, for providers that never ask.
  virtual bool EditSettings(QWidget* owner, WindowSettings& settings);
  // The 履歴 dialog over `rows`, the newest first: the run to undo or redo,
  // or nothing when closed. Closed by default, for providers that never ask.
  virtual HistoryChoice ShowHistory(QWidget* owner, const QList<HistoryRow>& rows);
  // A yes/no question; true for yes. Yes by default, for providers that
  // never ask.
  virtual bool Ask(QWidget* owner, const QString& caption, const QString& text);
  // The report of an error that ended an operation.
  virtual void ShowError(QWidget* owner, const QString& caption, const QString& text) = 0;
};

// The real dialogs.
class QtDialogProvider : public DialogProvider {
 public:
  QUrl SelectDirectory(QWidget* owner, const QString& caption,
                       const QString& startDirectory) override;
  QList<QUrl> OpenFiles(QWidget* owner, const OpenFilesRequest& request) override;
  void ShowMessage(QWidget* owner, const QString& caption, const QString& text) override;
  void ShowSummary(QWidget* owner, const QString& caption, const QString& text,
                   const QString& details) override;
  bool Ask(QWidget* owner, const QString& caption, const QString& text) override;
  bool EditSettings(QWidget* owner, WindowSettings& settings) override;
  HistoryChoice ShowHistory(QWidget* owner, const QList<HistoryRow>& rows) override;
  void ShowError(QWidget* owner, const QString& caption, const QString& text) override;

 private:
  QPointer<QMessageBox> summary_;  // the last run's box, replaced by the next
};

}  // namespace dorvane
