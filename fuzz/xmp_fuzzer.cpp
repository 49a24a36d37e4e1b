// Fuzz target: an XMP packet, and the same bytes as one date value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sources/xmp.h"

namespace {

// Feeds the parsed fields back through MakeWallClockDate, offset included, and aborts if they are
// refused; the rebuilt `check` is discarded, so a differing result goes unnoticed.
void CheckWallClock(const dorvane::SourceDate& date) {
  dorvane::SourceDate check;
  if (date.kind != dorvane::SourceDate::Kind::kWallClock ||
      !dorvane::MakeWallClockDate(date.year, date.month, date.day, date.hour, date.minute,
                                  date.second, date.nanosecond, date.utcOffsetMinutes, check)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  dorvane::SourceDate date;
  if (dorvane::ParseXmpDate(text, date)) CheckWallClock(date);
  // Inputs over 64 bytes skip this parse. `date` is reused from the packet parse, and is examined
  // only after a parser returns true.
  if (size <= 64 && dorvane::ParseXmpDateValue(text, date)) CheckWallClock(date);
  return 0;
}

#include "replay_main.h"
