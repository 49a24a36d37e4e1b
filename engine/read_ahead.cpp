#include "engine/read_ahead.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <system_error>
#include <utility>

#include "metadata/tag_list.h"

namespace dorvane {

namespace {

// Files in flight per thread: room for the threads to run on past a file that
// is slow to read (a cold disk answers some reads many times later than
// others), while holding no more than a few hundred small decisions.
constexpr std::size_t kWindowPerJob = 16;

// Waiting without spinning. The standard atomic wait spins and yields the
// processor a dozen times before it sleeps; the threads that wait here wait
// for the run's own thread, which needs that processor meanwhile (on two
// cores the yields cost more than the reading). So they sleep at once, on
// the futex of a 32-bit word (futex(2)).
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

// Sleeps unless `word` no longer holds `expected`; may return early.
void SleepWhile(const std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
          nullptr, nullptr, 0);
}

void WakeAll(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
}

}  // namespace

ReadAhead::ReadAhead(const std::vector<std::string>& paths, std::size_t jobs, ReadMode mode)
    : paths_(paths),
      mode_(mode),
      window_(std::max<std::size_t>(std::min(paths.size(), jobs * kWindowPerJob), 1)),
      wake_every_(std::max<std::size_t>(window_ / 2, 1)),
      slots_(std::make_unique<Slot[]>(window_)),
      awaited_(paths.size()) {
  const std::size_t threads = std::min(jobs, paths.size());
  workers_.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // as many threads as the system gives
    }
  }
}

ReadAhead::~ReadAhead() {
  stopping_.store(true);
  // Room for everyone, so that no thread sleeps on; each then sees the stop.
  taken_.store(std::numeric_limits<std::size_t>::max() / 2);
  room_.fetch_add(1, std::memory_order_release);
  WakeAll(room_);
  for (std::thread& worker : workers_) worker.join();
}

FileDecision ReadAhead::Take(std::size_t index) {
  Slot& slot = slots_[index % window_];
  if (slot.ready.load(std::memory_order_acquire) == 0) {
    // Says which file it sleeps on, then looks again: the thread that fills
    // the slot stores first and looks at `awaited_` after, so one of the two
    // sees the other (both sequentially consistent).
    awaited_.store(index);
    while (slot.ready.load() == 0) SleepWhile(slot.ready, 0);
    awaited_.store(paths_.size(), std::memory_order_relaxed);
  }
  FileDecision decision = std::move(slot.decision);
  const std::exception_ptr error = std::exchange(slot.error, nullptr);
  slot.ready.store(0, std::memory_order_relaxed);
  // Publishes the emptied slot to the thread that fills it next.
  taken_.store(index + 1, std::memory_order_release);
  // Threads waiting for room are woken once half the window is free again,
  // all together: one wake-up per half window rather than one per file. A
  // thread that slept through a few files finds them free when it wakes.
  if ((index + 1) % wake_every_ == 0) {
    room_.fetch_add(1, std::memory_order_release);
    WakeAll(room_);
  }
  if (error) std::rethrow_exception(error);
  return decision;
}

void ReadAhead::Work() {
  TagList tags;
  for (;;) {
    const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
    if (index >= paths_.size()) return;
    // File `index` takes the slot of file index - window, once that is taken.
    for (;;) {
      const std::uint32_t room = room_.load(std::memory_order_acquire);
      if (index < taken_.load(std::memory_order_acquire) + window_) break;
      SleepWhile(room_, room);
    }
    if (stopping_.load(std::memory_order_relaxed)) return;
    Slot& slot = slots_[index % window_];
    try {
      slot.decision = DecideFile(paths_[index], tags, mode_);
    } catch (...) {
      slot.error = std::current_exception();
    }
    slot.ready.store(1);
    if (awaited_.load() == index) WakeAll(slot.ready);
  }
}

}  // namespace dorvane
