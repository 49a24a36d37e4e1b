// Fuzz target: an iCloud export's "Photo Details.csv", through the CSV
// reader, the rows and the date of each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sources/icloud.h"
#include "support/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The reader: every field within its bound, and an end.
  dorvane::CsvReader reader(text);
  std::vector<std::string> fields;
  std::string problem;
  for (std::size_t records = 0;; ++records) {
    const dorvane::CsvReader::Status status = reader.Next(fields, problem);
    if (status == dorvane::CsvReader::Status::kEnd) break;
    if (records > size + 1 || fields.size() > dorvane::kMaxCsvFields) std::abort();
    for (const std::string& field : fields) {
      if (field.size() > dorvane::kMaxCsvFieldBytes) std::abort();
    }
    if (status == dorvane::CsvReader::Status::kMalformed && problem.empty()) std::abort();
  }
  dorvane::ICloudDetails details;
  dorvane::ParseICloudDetails(text, "Photo Details.csv", details);
  for (const auto& [name, row] : details.rows) {
    if (row.dated == !row.reason.empty()) std::abort();
    if (row.dated &&
        (row.date.kind != dorvane::SourceDate::Kind::kInstant || row.date.second != 0)) {
      std::abort();
    }
  }
  // The text as one date.
  dorvane::SourceDate date;
  if (dorvane::ParseICloudDate(text, date) &&
      (date.kind != dorvane::SourceDate::Kind::kInstant || date.second != 0)) {
    std::abort();
  }
  return 0;
}

#include "replay_main.h"
