// The rows of the window's table: one per listed file, with what the last
// run or preview said of it. The model knows the engine's row texts (the
// log's form) and turns them into columns; the view and the filter above it
// know nothing of the engine.
//
// A row holds no path of its own: the paths stay in the list's PathStore,
// and the name and folder columns are cut from them when a row is shown or
// compared. What a run said of a row (the part of its row text after the
// path) lies in one block of bytes for all rows, so a million rows take
// their facts (24 bytes each) and their results' bytes.
#pragma once

#include <QAbstractTableModel>
#include <climits>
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
  // The engine's row texts, row i of path i (the log's lines), made now:
  // for the log and the tests, not for showing rows.
  std::vector<std::string> Rows() const;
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
  // The current time of a file whose status cannot be read.
  static constexpr std::int64_t kNoTime = INT64_MIN;
  struct Facts {
    StampOutcome outcome = StampOutcome::kNotRead;
    State state = State::kListed;
    bool previewed = false;
    bool alreadySet = false;
    std::int8_t restored = 0;  // 1 undone, 2 redone
    // The bytes of the row text after the path, in results_: the block in
    // the high bits, the place in it in the low kBlockBits.
    std::uint32_t resultAt = 0;
    std::uint16_t resultSize = 0;
    mutable bool timeKnown = false;
    // The last-write time in nanoseconds since the epoch, or kNoTime.
    mutable std::int64_t current = 0;
  };
  static_assert(sizeof(Facts) <= 24, "a million rows hold a million of these");

  // The date and the source of a dated row, from the engine's row text.
  // The row text after the path: empty, or a TAB and the result.
  std::string_view Suffix(int row) const;
  std::string_view ResultPart(int row) const;
  std::string_view DatePart(int row) const;
  std::string_view SourcePart(int row) const;
  std::int64_t CurrentTime(int row) const;

  const TargetPathList& paths_;
  std::vector<Facts> facts_;  // one per row
  // What the rows' texts say after their paths, in blocks of 1 MiB that are
  // filled and never grown (a growing string would hold its old bytes and
  // its new ones at once).
  static constexpr unsigned kBlockBits = 20;
  std::vector<std::string> results_;
  std::unordered_map<int, FailureReason> reasons_;
};

// Compares `a` and `b` as a person sorts file names: runs of digits by
// their value, ASCII letters without their case, other bytes as they are.
int NaturalCompare(std::string_view a, std::string_view b);

}  // namespace dorvane
