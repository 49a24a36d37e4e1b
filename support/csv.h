// A reader of comma-separated values as RFC 4180 writes them: records
// parted by CR LF (a bare LF counts too), fields by commas, a field in
// double quotes may hold commas, line breaks and doubled quotes. Bounded:
// a field or a record beyond the limits below is malformed, never a large
// allocation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane {

inline constexpr std::size_t kMaxCsvFieldBytes = 4096;
inline constexpr std::size_t kMaxCsvFields = 256;

class CsvReader {
 public:
  enum class Status { kRecord, kMalformed, kEnd };

  // `text` must outlive the reader. A UTF-8 byte order mark at its start is
  // skipped.
  explicit CsvReader(std::string_view text);

  // The next record's fields (kRecord); or kMalformed with `problem` saying
  // why, the reader then standing at the start of the next line, so that
  // one bad record costs only itself; or kEnd. An empty line is no record.
  Status Next(std::vector<std::string>& fields, std::string& problem);

  // The line (from 1) the last record returned began on.
  std::size_t Line() const { return recordLine_; }

 private:
  void SkipToNextLine();

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::size_t recordLine_ = 0;
};

}  // namespace dorvane
