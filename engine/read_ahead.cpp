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
// others), while holding no more than a few thousand small decisions (about
// a megabyte). A re-run answers files from the cache far faster than the run
// reports them, so its threads sleep whenever the window is full and are
// woken together once a part of it is free; a wide window makes that a few
// hundred times in a million files rather than a few thousand.
constexpr std::size_t kWindowPerJob = 64;
// The most files a thread takes at once. A re-run answers most files from
// the cache with one stat(2) each; taken one at a time, the hand-over of
// each answer (a lock, often a wake-up) would cost more than the stat.
constexpr std::size_t kMaxStretch = 8;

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
      // No more threads than files, and than descriptors: each thread holds
      // one open file at a time.
      threads_(std::min({jobs, paths.size(), descriptors})),
      // Stretches short enough that every thread has two in the window, and
      // at most a quarter of it: a thread that waits for room for its
      // stretch is then always woken (see Take).
      stretch_(
          std::clamp<std::size_t>(window_ / (2 * std::max<std::size_t>(threads_, 1)), 1,
                                  std::max<std::size_t>(std::min(kMaxStretch, window_ / 4), 1))),
      slots_(std::make_unique<Slot[]>(window_)) {
  workers_.Start(threads_, [this] { Work(); });
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard lock(room_mutex_);
    stopping_.store(true);
  }
  room_.notify_all();
  workers_.Join();
}

bool ReadAhead::Ready(std::size_t index) {
  return slots_[index % window_].ready.load(std::memory_order_acquire);
}

FileDecision ReadAhead::Take(std::size_t index) {
  Slot& slot = slots_[index % window_];
  if (!slot.ready.load(std::memory_order_acquire)) {
    // The run sleeps until the file is handed over. It says so before it
    // looks at the slot a last time, and a thread says the slot is ready
    // before it looks whether the run sleeps: one of the two sees the other.
    std::unique_lock lock(filled_mutex_);
    run_waits_.store(true);
    filled_.wait(lock, [&slot] { return slot.ready.load(); });
    run_waits_.store(false, std::memory_order_relaxed);
  }
  FileDecision decision = std::move(slot.decision);
  const std::exception_ptr error = std::exchange(slot.error, nullptr);
  slot.ready.store(false, std::memory_order_relaxed);
  // The slot is free for file index + window from here on.
  taken_.store(index + 1, std::memory_order_release);
  // Threads waiting for room are woken once three quarters of the window are
  // free again, all together: one wake-up per three quarters of a window
  // rather than one per file (each wake-up costs every sleeping thread a
  // system call). A thread that slept through a few files finds them free
  // when it wakes.
  if ((index + 1) % wake_every_ == 0) {
    { const std::lock_guard lock(room_mutex_); }
    room_.notify_all();
  }
  if (error) std::rethrow_exception(error);
  return decision;
}

void ReadAhead::Hand(std::size_t from, std::size_t to) {
  if (from == to) return;
  // Each flag is set before the run's is looked at (both in one order for
  // every thread: see Take).
  for (std::size_t index = from; index < to; ++index) slots_[index % window_].ready.store(true);
  // Only the run waits for a slot, and the lock is taken only when it does.
  if (!run_waits_.load()) return;
  { const std::lock_guard lock(filled_mutex_); }
  filled_.notify_one();
}

bool ReadAhead::Room(std::size_t last) const {
  return last < taken_.load(std::memory_order_acquire) + window_;
}

void ReadAhead::Work() {
  // One stream for all the thread's files: its buffer is made once.
  RunReading reading;
  // The path of the file in hand, its room kept from file to file.
  std::string path;
  for (;;) {
    const std::size_t first = next_.fetch_add(stretch_, std::memory_order_relaxed);
    if (first >= paths_.size()) return;
    const std::size_t end = std::min(first + stretch_, paths_.size());
    // File i takes the slot of file i - window, once that is taken.
    if (!Room(end - 1)) {
      // A thread that waits holds no descriptor: the files in the window
      // may hold one each.
      reading.lookups.Release();
      std::unique_lock lock(room_mutex_);
      room_.wait(lock, [&] { return stopping_.load() || Room(end - 1); });
    }
    // The files from `waiting` on are decided but not handed over yet.
    std::size_t waiting = first;
    for (std::size_t index = first; index < end; ++index) {
      // A run that ends waits for no more files than the one in hand.
      if (stopping_.load(std::memory_order_relaxed)) return;
      // The slot is this thread's until it is marked ready.
      Slot& slot = slots_[index % window_];
      bool quick = false;
      try {
        path.assign(paths_[index]);
        slot.decision = DecideRunFile(paths_, index, path, cache_, reading, mode_, choice_,
                                      listings_, keep_descriptors_);
        quick = slot.decision.cached;
      } catch (...) {
        slot.error = std::current_exception();
      }
      // A file that was read is handed over at once, with the answers from
      // the cache before it; answers from the cache alone go over together
      // at the end of the stretch.
      if (!quick) {
        Hand(waiting, index + 1);
        waiting = index + 1;
      }
    }
    Hand(waiting, end);
  }
}

}  // namespace dorvane
