// The rows of the window's table: one per listed file, with what the last
// run or preview said of it. The model knows the engine's row texts (the
// log's form) and turns them into columns; the view and the filter above it
// know nothing of the engine.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/collect_files.h"
#include "engine/decide_file.h"
#include "sources/failure_reason.h"

namespace dorvane {

// Which rows the table shows.
enum class RowFilter { kAll, kToChange, kChanged, kFailed, kNoDate, kNotReached };

class RunRowsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kName, kFolder, kCurrentTime, kNewDate, kSource, kResult, kColumnCount };
  // The value a column sorts by, where its text would not do.
  static constexpr int kSortRole = Qt::UserRole;

  explicit RunRowsModel(const TargetPathList& paths, QObject* parent = nullptr);

  // The list was emptied, or rows were appended from `first` on (plain rows;
  // the rows before keep what they say).
  void ListCleared();
  void ListGrew(int first);
  // A run (or, with `preview`, a dry run) over the whole list begins: every
  // row waits for its report.
  void BeginRun(bool preview);
  // Row `index` as the run reports it: the engine's row text, its outcome,
  // and whether the file already had the time.
  void Reported(int index, std::string&& row, StampOutcome outcome, bool alreadySet);
  // Why a row failed, or why a source gave no date.
  void SetReason(int index, const FailureReason& reason);
  // Tells the view that rows `first`..`last` changed (after a batch of
  // reports).
  void RowsUpdated(int first, int last);
  // The run ended: the rows still waiting were not reached.
  void EndRun();
  // An undo (or a redo) changed the file of row `index`: its time is read
  // again.
  void Restored(int index, bool undo);

  bool Matches(int row, RowFilter filter) const;
  // Natural order of the file names ("IMG_2" before "IMG_10"), then the
  // folders.
  bool NameLess(int a, int b) const;
  // The engine's row texts, row i of path i (the log's lines).
  const std::vector<std::string>& Rows() const { return rows_; }
  // Why row `row` failed or has no date; empty when nothing is known.
  QString ReasonText(int row) const;
  // The rows without a date set that have a reason, with it, in list order.
  std::vector<std::pair<int, FailureReason>> FailedRows() const;
  // The result column's text of row `row`.
  QString ResultText(int row) const;
  // The last-write time of row `row` as the table shows it.
  QString CurrentTimeText(int row) const;
  // Rows not reached by the last run, and rows without a date.
  int CountOf(RowFilter filter) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  enum class State : std::uint8_t { kListed, kWaiting, kReported, kNotReached };
  struct Facts {
    State state = State::kListed;
    StampOutcome outcome = StampOutcome::kNotRead;
    bool previewed = false;
    bool alreadySet = false;
    std::int8_t restored = 0;  // 1 undone, 2 redone
    mutable bool timeKnown = false;
    mutable timespec current{};
  };

  // The date and the source of a dated row, from the engine's row text.
  std::string_view ResultPart(int row) const;
  std::string_view DatePart(int row) const;
  std::string_view SourcePart(int row) const;
  const timespec& CurrentTime(int row) const;

  const TargetPathList& paths_;
  std::vector<std::string> rows_;
  std::vector<Facts> facts_;
  std::unordered_map<int, FailureReason> reasons_;
};

// Compares `a` and `b` as a person sorts file names: runs of digits by
// their value, ASCII letters without their case, other bytes as they are.
int NaturalCompare(std::string_view a, std::string_view b);

}  // namespace dorvane
