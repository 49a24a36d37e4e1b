#include "engine/read_ahead.h"

#include <algorithm>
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

}  // namespace

ReadAhead::ReadAhead(const std::vector<std::string>& paths, std::size_t jobs, ReadMode mode)
    : paths_(paths),
      mode_(mode),
      window_(std::max<std::size_t>(std::min(paths.size(), jobs * kWindowPerJob), 1)),
      wake_every_(std::max<std::size_t>(window_ / 2, 1)),
      slots_(std::make_unique<Slot[]>(window_)) {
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
  taken_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

FileDecision ReadAhead::Take(std::size_t index) {
  Slot& slot = slots_[index % window_];
  slot.ready.wait(false, std::memory_order_acquire);
  FileDecision decision = std::move(slot.decision);
  const std::exception_ptr error = std::exchange(slot.error, nullptr);
  slot.ready.store(false, std::memory_order_relaxed);
  // Publishes the emptied slot to the thread that fills it next.
  taken_.store(index + 1, std::memory_order_release);
  // Threads waiting for room are woken once half the window is free again,
  // all together: one wake-up per half window rather than one per file. A
  // thread that slept through a few files finds them free when it wakes.
  if ((index + 1) % wake_every_ == 0) taken_.notify_all();
  if (error) std::rethrow_exception(error);
  return decision;
}

void ReadAhead::Work() {
  TagList tags;
  for (;;) {
    const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
    if (index >= paths_.size()) return;
    // File `index` takes the slot of file index - window, once that is taken.
    for (std::size_t taken = taken_.load(std::memory_order_acquire); index >= taken + window_;
         taken = taken_.load(std::memory_order_acquire)) {
      taken_.wait(taken, std::memory_order_acquire);
    }
    if (stopping_.load(std::memory_order_relaxed)) return;
    Slot& slot = slots_[index % window_];
    try {
      slot.decision = DecideFile(paths_[index], tags, mode_);
    } catch (...) {
      slot.error = std::current_exception();
    }
    slot.ready.store(true, std::memory_order_release);
    slot.ready.notify_one();
  }
}

}  // namespace dorvane
