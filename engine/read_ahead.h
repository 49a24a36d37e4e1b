// Reading the files of a run ahead, on a pool of threads, while the run
// reports them in list order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/timestamp_run.h"
#include "engine/worker_threads.h"

namespace dorvane {

// Reads and decides the files of a list on up to `jobs` threads and hands the
// decisions over in list order. Each thread takes a short stretch of files
// at a time and decides them one after another; a file it read is handed
// over at once, answers from the cache of dates a stretch at a time. At most
// a window of files is in flight: a thread decides file i only once the run
// has taken file i - window, so memory does not grow with the list, and a
// slow file holds the others up no further than the window. The threads
// share nothing but the list of paths (read only), the slots of the window
// (each handed over by a flag of its own) and a few counters; each has a
// TagList, a stream and lookups of its own. Whoever waits sleeps on a
// condition variable: nothing spins.
class ReadAhead {
 public:
  // Each file is read in `mode`; a file `cache` answers for is not read.
  // Each file in flight holds at most one descriptor (its thread's open file,
  // or, with `keepDescriptors`, the descriptor a decision to change the file
  // keeps; see KeepDescriptor): the window is no larger than `descriptors`.
  // Each date is found as `choice` says (the plain run when null), with
  // sidecars found through `listings`.
  ReadAhead(const PathStore& paths, std::size_t jobs, ReadMode mode,
            const DateCache* cache = nullptr, std::size_t descriptors = 512,
            const DateChoice* choice = nullptr, DirectoryListings* listings = nullptr,
            bool keepDescriptors = false);
  // Stops the threads (a file being read is finished first) and waits for
  // them.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // False when the system gave no thread at all; the caller reads itself.
  bool Started() const { return workers_.Size() > 0; }

  // The decision for file `index`, which must be the next one in list order.
  // An error thrown while reading it is thrown here, on the caller's thread.
  FileDecision Take(std::size_t index);
  // Whether Take(index) would answer without waiting; `index` is the next
  // file in list order or one of the window's files after it.
  bool Ready(std::size_t index);

 private:
  struct Slot {
    FileDecision decision;
    std::exception_ptr error;
    // Once `decision` or `error` is in; the run takes them after it sees
    // this set, the thread fills them only while it is clear.
    std::atomic<bool> ready{false};
  };

  void Work();
  // Marks the slots of files [from, to) ready and wakes the run.
  void Hand(std::size_t from, std::size_t to);
  // Whether file `last` has a free slot in the window.
  bool Room(std::size_t last) const;

  const PathStore& paths_;
  const ReadMode mode_;
  const DateCache* const cache_;
  const DateChoice* const choice_;
  DirectoryListings* const listings_;
  const bool keep_descriptors_;
  const std::size_t window_;
  const std::size_t wake_every_;  // at most the window, or a thread would sleep on
  const std::size_t threads_;
  // Files a thread takes at once, one after another in list order: the
  // answers the cache gives are handed over a stretch at a time.
  const std::size_t stretch_;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<std::size_t> next_{0};   // the next file a thread claims
  std::atomic<std::size_t> taken_{0};  // files the run has taken
  std::atomic<bool> stopping_{false};
  // The run waits for its file's slot, the threads for room in the window,
  // each under a mutex of its own: the run takes a lock only when it waits
  // or wakes the threads, a thread only when it waits or wakes the run.
  std::mutex filled_mutex_;
  std::condition_variable filled_;
  std::atomic<bool> run_waits_{false};
  std::mutex room_mutex_;
  std::condition_variable room_;
  WorkerThreads workers_;
};

}  // namespace dorvane
