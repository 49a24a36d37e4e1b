// The timestamp run: read each file's shooting date and make it the file's
// last-write time. No widgets: the window and the command line both drive it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/tag_list.h"

namespace dorvane {

struct ShootingTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Reads the fixed form "YYYY/MM/DD HH:MM:SS". False unless it is a valid
// calendar date with a valid time of day.
bool ParseShootingTime(std::string_view text, ShootingTime& out);
// The MS-DOS packed date-time (two-second resolution); 0 for a year outside
// 1980..2107.
std::uint32_t PackDosDateTime(const ShootingTime& time);
ShootingTime UnpackDosDateTime(std::uint32_t packed);
// Opens the existing file for writing (never truncating it), sets only its
// last-write time to the packed local time, closes it. 0 on success, else an
// errno value. A file without any write permission bit fails with EACCES even
// for root; a packed value of 0 fails with EINVAL.
int SetFileLastWriteTime(const std::string& path, std::uint32_t packed);

enum class StampOutcome { NotRead, Unknown, Failed, Set };

struct RunCounters {
  int successes = 0;
  int failures = 0;
  int unknowns = 0;
};

// "処理中... 4  失敗=1  不明=2"
std::string ProgressText(int index, const RunCounters& counters);
// "3ファイルのタイムスタンプを設定しました  失敗=1"
std::string SummaryText(const RunCounters& counters);

// Reads, decides and (unless `dryRun`) stamps one file. `row` becomes the
// row text: the path, and for set/failed/unknown files a TAB and the result.
StampOutcome StampOneFile(const std::string& path, TagList& tags, bool dryRun, std::string& row);

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Before file `index` is read.
  virtual void BeforeFile(int /*index*/, const std::string& /*progressText*/) {}
  // After row `index` has been replaced.
  virtual void AfterFile(int /*index*/, const std::string& /*rowText*/, StampOutcome /*outcome*/) {}
};

// Runs over `paths` in order; `rows` is made as long as `paths` and row i is
// replaced after file i. Answers the counters.
RunCounters RunTimestamps(const std::vector<std::string>& paths, std::vector<std::string>& rows,
                          RunObserver* observer, bool dryRun = false);

// Writes the rows, an empty line and the summary, each line ended by CR LF, in
// code page 932, replacing any earlier file. False when it cannot be written.
bool WriteRunLog(const std::string& logPath, const std::vector<std::string>& rows,
                 const std::string& summary);

}  // namespace dorvane
