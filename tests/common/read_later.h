// A run's read taken as a minute later than the clock says, for the life of
// the scope. The cache of dates remembers only a file whose last change lies
// at least a tick of the clock before its read: files a test has just
// written are then remembered as if read long after.
#pragma once

#include <ctime>

#include "engine/decide_file.h"

namespace dorvane::test_files {

class ReadLater {
 public:
  ReadLater() { SetSeenAtClockForTesting(&Later); }
  ~ReadLater() { SetSeenAtClockForTesting(nullptr); }
  ReadLater(const ReadLater&) = delete;
  ReadLater& operator=(const ReadLater&) = delete;

 private:
  static timespec Later() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    now.tv_sec += 60;
    return now;
  }
};

}  // namespace dorvane::test_files
