// The shift a clock photo gives: one picture whose true time is known (of a
// clock, say) tells how far its camera's clock was off, and that shift is
// then added to every date of the run (of that camera's files alone, with
// DateChoice::camera).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/decide_file.h"
#include "sources/shooting_time.h"

namespace dorvane {

// "FILE=YYYY-MM-DD HH:MM:SS" into the file and the time (the date's fields
// parted by "-", ":" or "/", a blank or "T" before the time); the last "="
// parts them, so that a file name may hold one. False for anything else or
// an impossible date or time.
bool ParseShiftFrom(std::string_view text, std::string& file, ShootingTime& truth);

// The shift that makes the date `choice` takes for `file` (its own shift
// left out) show as `truth`: the difference of the two on the calendar, as
// a row shows dates, in whole seconds. `shown` is the date the file shows
// without a shift. False, with `error` saying why, when the file gives no
// date by `choice` or cannot be read. The window sets DateChoice::shift
// to the answer as the command line's --shift-from does.
bool ShiftFromFile(const std::string& file, const ShootingTime& truth, const DateChoice& choice,
                   ReadMode mode, std::int64_t& shift, std::string& shown, std::string& error);

}  // namespace dorvane
