// Built into dorvane-cli-faults, the command line as the tests run it when
// memory is to run out on purpose. DORVANE_TEST_FAULT chooses where:
//   file  reading or deciding a file whose name ends in "oom.jpg"
//   run   the run itself, on its third look at the clock (outside any file)
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <string_view>

#include "engine/decide_file.h"

namespace {

timespec ClockThatRunsOutOfMemory() {
  static std::atomic<int> calls{0};
  if (++calls == 3) throw std::bad_alloc();
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

const bool kInstalled = [] {
  const char* fault = std::getenv("DORVANE_TEST_FAULT");
  if (fault == nullptr) return false;
  if (std::string_view(fault) == "file") {
    dorvane::SetDecideFaultForTesting([](const std::string& path, dorvane::ImageStream&) {
      if (path.ends_with("oom.jpg")) throw std::bad_alloc();
    });
  } else if (std::string_view(fault) == "run") {
    dorvane::SetSeenAtClockForTesting(ClockThatRunsOutOfMemory);
  }
  return true;
}();

}  // namespace
