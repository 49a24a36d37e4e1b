// Fuzz target: the text of a Takeout JSON sidecar.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sources/takeout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  dorvane::SourceDate date;
  if (dorvane::ParseTakeoutJson(text, date)) {
    // An instant, never the "unknown" 0, inside the years of a date.
    if (date.kind != dorvane::SourceDate::Kind::kInstant || date.unixSeconds == 0 ||
        date.year < dorvane::kFirstSourceYear || date.year > dorvane::kLastSourceYear) {
      std::abort();
    }
  }
  return 0;
}

#include "replay_main.h"
