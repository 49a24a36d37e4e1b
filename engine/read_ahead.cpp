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

ReadAhead::ReadAhead(const std::vector<std::string>& paths, std::size_t jobs, ReadMode mode,
                     const DateCache* cache, std::size_t descriptors, const DateChoice* choice,
                     DirectoryListings* listings)
    : paths_(paths),
      mode_(mode),
      cache_(cache),
      choice_(choice),
      listings_(listings),
      window_(std::max<std::size_t>(std::min(paths.size(), jobs * kWindowPerJob), 1)),
      wake_every_(std::max<std::size_t>(window_ / 2, 1)),
      slots_(std::make_unique<Slot[]>(window_)),
      awaited_(paths.size()) {
  // No more threads than files, and than descriptors: each thread holds one
  // open file at a time.
  const std::size_t threads = std::min({jobs, paths.size(), descriptors});
  workers_.Start(threads, [this] { Work(); });
}

ReadAhead::~ReadAhead() {
  stopping_.store(true);
  // Room for everyone, so that no thread sleeps on; each then sees the stop.
  taken_.store(std::numeric_limits<std::size_t>::max() / 2);
  room_.fetch_add(1, std::memory_order_release);
  room_.notify_all();
  workers_.Join();
}

FileDecision ReadAhead::Take(std::size_t index) {
  Slot& slot = slots_[index % window_];
  if (slot.ready.load(std::memory_order_acquire) == 0) {
    // Says which file it sleeps on, then looks again: the thread that fills
    // the slot stores first and looks at `awaited_` after, so one of the two
    // sees the other (both sequentially consistent).
    awaited_.store(index);
    while (slot.ready.load() == 0) slot.ready.wait(0);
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
    room_.notify_all();
  }
  if (error) std::rethrow_exception(error);
  return decision;
}

void ReadAhead::Work() {
  TagList tags;
  // One stream for all the thread's files: its buffer is made once.
  ImageStream stream;
  for (;;) {
    const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
    if (index >= paths_.size()) return;
    // File i takes the slot of file i - window, once that is taken.
    for (;;) {
      const std::uint32_t room = room_.load(std::memory_order_acquire);
      if (index < taken_.load(std::memory_order_acquire) + window_) break;
      room_.wait(room);
    }
    if (stopping_.load(std::memory_order_relaxed)) return;
    Slot& slot = slots_[index % window_];
    try {
      // A file the cache answers for is not opened: only its status is
      // asked for.
      if (cache_ == nullptr || !DecideFromCache(paths_[index], *cache_, slot.decision)) {
        stream.Close();  // nothing of the file before, also after an error
        // This moment (see FileDecision::seenAt) comes before the file's
        // status is taken, which comes before its bytes are read.
        const timespec seenAt = SeenAtNow();
        slot.decision = DecideFile(paths_[index], stream, tags, mode_, choice_, listings_);
        slot.decision.seenAt = seenAt;
        stream.Close();
      }
    } catch (...) {
      slot.error = std::current_exception();
    }
    slot.ready.store(1);
    // The run says which file it sleeps on before it looks at the file's
    // slot, and each slot is filled before this looks, so one of the two
    // sees the other (both sequentially consistent).
    if (awaited_.load() == index) slot.ready.notify_all();
  }
}

}  // namespace dorvane
