#include "engine/run_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/atomic_file.h"
#include "support/codepage.h"
#include "support/escape.h"

namespace dorvane {

namespace {

constexpr std::string_view kFailureSuffix = "  失敗=";
constexpr std::string_view kUnknownSuffix = "  不明=";

void AppendCountSuffixes(std::string& text, const RunCounters& counters) {
  if (counters.failures > 0) {
    text += kFailureSuffix;
    text += std::to_string(counters.failures);
  }
  if (counters.unknowns > 0) {
    text += kUnknownSuffix;
    text += std::to_string(counters.unknowns);
  }
}

}  // namespace

std::string ProgressText(int index, const RunCounters& counters) {
  std::string text = "処理中... ";
  text += std::to_string(index);
  AppendCountSuffixes(text, counters);
  return text;
}

std::string SummaryText(const RunCounters& counters) {
  std::string text = std::to_string(counters.successes);
  text += "ファイルのタイムスタンプを設定しました";
  AppendCountSuffixes(text, counters);
  return text;
}

std::string PrintableRow(std::string_view path, std::string_view row) {
  // The result never holds a TAB, so the part after the path is copied as it
  // is; a row that does not begin with its path is escaped whole.
  if (!row.starts_with(path)) return EscapeText(row);
  std::string out = EscapeText(path);
  out += row.substr(path.size());
  return out;
}

std::error_code WriteRunLog(const std::string& logPath, const PathStore& paths,
                            const std::vector<std::string>& rows, const std::string& summary) {
  std::string content;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    content +=
        Utf8ToCp932(i < paths.size() ? PrintableRow(paths[i], rows[i]) : EscapeText(rows[i]));
    content += "\r\n";
  }
  content += "\r\n";
  content += Utf8ToCp932(summary);
  content += "\r\n";

  // A new file every time: an older log of the name is replaced, never
  // appended to.
  const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {errno, std::system_category()};
  int error = WriteFully(fd, content);
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return {error, std::system_category()};
  return {};
}

}  // namespace dorvane
