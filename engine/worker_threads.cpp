/*
 * Grows a set of threads that each run a copy of one callable, then joins and empties it.
 */
#include "engine/worker_threads.h"

#include <system_error>

namespace dorvane {

std::size_t WorkerThreads::Start(std::size_t count, const std::function<void()>& work) {
  // Reserved up front, so the vector never reallocates between thread starts.
  threads_.reserve(threads_.size() + count);
  for (std::size_t t = 0; t < count; ++t) {
    try {
      threads_.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // as many threads as the system gives
    }
  }
  return threads_.size();
}

void WorkerThreads::Join() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  // Left empty, a later Join, such as the destructor's, returns at once.
  threads_.clear();
}

}  // namespace dorvane
