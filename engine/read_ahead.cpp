#include "engine/read_ahead.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "engine/date_cache.h"
#include "engine/first_blocks.h"
#include "metadata/tag_list.h"

namespace dorvane {

namespace {

// Files in flight per thread: room for the threads to run on past a file that
// is slow to read (a cold disk answers some reads many times later than
// others), while holding no more than a few hundred small decisions.
constexpr std::size_t kWindowPerJob = 16;

// Files a thread opens and reads together (see FirstBlocks).
constexpr std::size_t kBatch = 16;

// The descriptors a thread holds at most with batches of `batch` files: the
// batch being read, the one before it still to be closed, its ring, and one
// the reader opens itself for a file the batch could not open.
constexpr std::size_t DescriptorsPerThread(std::size_t batch) {
  return batch > 1 ? 2 * batch + 2 : 1;
}

// The batch size for `jobs` threads within `descriptors`: the largest that
// lets them all run, else 1 (a file at a time, one descriptor a thread).
std::size_t BatchFor(std::size_t jobs, std::size_t descriptors, bool batchOpen) {
  if (!batchOpen) return 1;
  std::size_t batch = kBatch;
  while (batch > 1 && jobs * DescriptorsPerThread(batch) > descriptors) batch /= 2;
  return batch;
}

}  // namespace

ReadAhead::ReadAhead(const std::vector<std::string>& paths, std::size_t jobs, ReadMode mode,
                     bool batchOpen, const DateCache* cache, std::size_t descriptors,
                     const DateChoice* choice, DirectoryListings* listings)
    : paths_(paths),
      mode_(mode),
      cache_(cache),
      choice_(choice),
      listings_(listings),
      batch_(BatchFor(std::max<std::size_t>(jobs, 1), descriptors, batchOpen)),
      window_(std::max<std::size_t>(std::min(paths.size(), jobs * kWindowPerJob), 1)),
      wake_every_(std::max<std::size_t>(window_ / 2, 1)),
      slots_(std::make_unique<Slot[]>(window_)),
      awaited_(paths.size()) {
  // A thread claims a batch at a time, so a short list needs no more threads
  // than it has batches: each thread, with its stack, its heap and its ring,
  // costs more to start and end than a few files take to read. (Where the
  // system has no io_uring each thread then still reads a file at a time,
  // which a short list can afford.)
  // Where even a file at a time is too many for every thread, fewer threads.
  const std::size_t threads =
      std::min({jobs, batch_ > 1 ? (paths.size() + batch_ - 1) / batch_ : paths.size(),
                descriptors / DescriptorsPerThread(batch_)});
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
  std::optional<FirstBlocks> blocks;
  if (batch_ > 1) {
    blocks.emplace(static_cast<unsigned>(batch_));
    if (!blocks->Available()) blocks.reset();
  }
  for (;;) {
    // A run of files next to each other in the list (mostly in one folder),
    // claimed together; one at a time when there is no batch.
    const std::size_t step = blocks && blocks->Available() ? batch_ : 1;
    const std::size_t first = next_.fetch_add(step, std::memory_order_relaxed);
    if (first >= paths_.size()) return;
    const std::size_t count = std::min(step, paths_.size() - first);
    // File i takes the slot of file i - window, once that is taken; the batch
    // is never larger than the window, so its last file gets room once the
    // files before the batch are taken.
    const std::size_t last = first + count - 1;
    for (;;) {
      const std::uint32_t room = room_.load(std::memory_order_acquire);
      if (last < taken_.load(std::memory_order_acquire) + window_) break;
      room_.wait(room);
    }
    // Files the cache answers for are not opened: only their status is
    // asked for.
    bool answered[kBatch] = {};
    if (cache_ != nullptr) {
      for (std::size_t k = 0; k < count; ++k) {
        try {
          answered[k] =
              DecideFromCache(paths_[first + k], *cache_, slots_[(first + k) % window_].decision);
        } catch (...) {
          answered[k] = false;  // read instead, which reports the error
        }
      }
    }
    // The status of each file is taken before its bytes are read, and this
    // moment (see FileDecision::seenAt) before either.
    const timespec seenAt = SeenAtNow();
    if (count > 1) blocks->Load(paths_, first, count, answered);
    for (std::size_t k = 0; k < count; ++k) {
      if (stopping_.load(std::memory_order_relaxed)) return;
      const std::size_t index = first + k;
      Slot& slot = slots_[index % window_];
      if (answered[k]) {
        slot.ready.store(1);
        continue;
      }
      try {
        stream.Close();  // nothing of the file before, also after an error
        if (count > 1) blocks->HandOver(k, stream);
        slot.decision = DecideFile(paths_[index], stream, tags, mode_, choice_, listings_);
        slot.decision.seenAt = seenAt;
        // Closed with the next batch rather than by a call of its own.
        if (count > 1) blocks->GiveBack(stream.Release());
      } catch (...) {
        slot.error = std::current_exception();
      }
      slot.ready.store(1);
    }
    // The run, if it sleeps on a file of the batch, is woken once the whole
    // batch is in: it then reports the rest without sleeping again, where a
    // wake-up per file cost two thread switches per file. The run says which
    // file it sleeps on before it looks at the file's slot, and each slot is
    // filled before this looks, so one of the two sees the other (all
    // sequentially consistent).
    const std::size_t awaited = awaited_.load();
    if (awaited >= first && awaited < first + count) slots_[awaited % window_].ready.notify_all();
  }
}

}  // namespace dorvane
