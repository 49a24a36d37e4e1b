// What a run says: the progress and summary texts, its rows as printed, and
// the run log.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/path_store.h"

namespace dorvane {

struct RunCounters {
  int successes = 0;
  int failures = 0;
  int unknowns = 0;
  // Files of other cameras than the one the run is limited to, left alone.
  int otherCameras = 0;
  bool operator==(const RunCounters&) const = default;
};

// "処理中... 4  失敗=1  不明=2"
std::string ProgressText(int index, const RunCounters& counters);
// "3ファイルのタイムスタンプを設定しました  失敗=1"
std::string SummaryText(const RunCounters& counters);

// The result columns of a row: the path, then one of these and the date.
inline constexpr std::string_view kUnknownResult = "\t不明";
inline constexpr std::string_view kFailedResult = "\t失敗";
// Left alone: the file of another camera than the one the run is limited to.
inline constexpr std::string_view kOtherCameraResult = "\t対象外";

// A row as printed or logged: the path in the escaped form of EscapeText, so
// that a name holding a TAB, a line break or bytes that are not UTF-8 still
// makes one line whose path and result columns stay apart, then the result
// part of `row` unchanged. `row` is `path`, optionally followed by a TAB and
// the result.
std::string PrintableRow(std::string_view path, std::string_view row);

// Writes the rows (as PrintableRow gives them, row i belonging to paths[i]),
// an empty line and the summary, each line ended by CR LF, in code page 932,
// replacing any earlier file. Answers the system's reason when the file cannot
// be created or written, an empty error_code otherwise.
std::error_code WriteRunLog(const std::string& logPath, const PathStore& paths,
                            const std::vector<std::string>& rows, const std::string& summary);
inline std::error_code WriteRunLog(const std::string& logPath,
                                   const std::vector<std::string>& paths,
                                   const std::vector<std::string>& rows,
                                   const std::string& summary) {
  return WriteRunLog(logPath, PathStore(paths), rows, summary);
}

}  // namespace dorvane
