#include "engine/read_ahead.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "engine/date_cache.h"
#include "metadata/tag_list.h"

namespace dorvane {

namespace {

// Files in flight per thread: room for the threads to run on past a file that
// is slow to read (a cold disk answers some reads many times later than
// others), while holding no more than a few hundred small decisions.
constexpr std::size_t kWindowPerJob = 16;

}  // namespace

ReadAhead::ReadAhead(const PathStore& paths, std::size_t jobs, ReadMode mode,
                     const DateCache* cache, std::size_t descriptors, const DateChoice* choice,
                     DirectoryListings* listings, bool keepDescriptors)
    : paths_(paths),
      mode_(mode),
      cache_(cache),
      choice_(choice),
      listings_(listings),
      keep_descriptors_(keepDescriptors),
      // Each file in flight holds at most one descriptor.
      window_(std::max<std::size_t>(
          std::min({paths.size(), jobs * kWindowPerJob, std::max<std::size_t>(descriptors, 1)}),
          1)),
      wake_every_(std::max<std::size_t>(window_ * 3 / 4, 1)),
      slots_(std::make_unique<Slot[]>(window_)) {
  // No more threads than files, and than descriptors: each thread holds one
  // open file at a time.
  const std::size_t threads = std::min({jobs, paths.size(), descriptors});
  workers_.Start(threads, [this] { Work(); });
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  workers_.Join();
}

bool ReadAhead::Ready(std::size_t index) {
  const std::lock_guard lock(mutex_);
  return slots_[index % window_].ready;
}

FileDecision ReadAhead::Take(std::size_t index) {
  Slot& slot = slots_[index % window_];
  std::unique_lock lock(mutex_);
  filled_.wait(lock, [&slot] { return slot.ready; });
  FileDecision decision = std::move(slot.decision);
  const std::exception_ptr error = std::exchange(slot.error, nullptr);
  slot.ready = false;
  taken_ = index + 1;
  lock.unlock();
  // Threads waiting for room are woken once three quarters of the window are
  // free again, all together: one wake-up per three quarters of a window
  // rather than one per file (each wake-up costs every sleeping thread a
  // system call). A thread that slept through a few files finds them free
  // when it wakes.
  if ((index + 1) % wake_every_ == 0) room_.notify_all();
  if (error) std::rethrow_exception(error);
  return decision;
}

void ReadAhead::Work() {
  TagList tags;
  // One stream for all the thread's files: its buffer is made once.
  ImageStream stream;
  // The path of the file in hand, its room kept from file to file.
  std::string path;
  for (;;) {
    const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
    if (index >= paths_.size()) return;
    // File i takes the slot of file i - window, once that is taken.
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return stopping_ || index < taken_ + window_; });
      if (stopping_) return;
    }
    // The slot is this thread's until it is marked ready.
    Slot& slot = slots_[index % window_];
    try {
      path.assign(paths_[index]);
      slot.decision = DecideRunFile(paths_, index, path, cache_, stream, tags, mode_, choice_,
                                    listings_, keep_descriptors_);
    } catch (...) {
      slot.error = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex_);
      slot.ready = true;
    }
    // Only the run waits for a slot.
    filled_.notify_one();
  }
}

}  // namespace dorvane
