// A few threads that run the same work: the reading threads of a run and the
// threads that read directories ahead of a walk.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace dorvane {

class WorkerThreads {
 public:
  WorkerThreads() = default;
  // Joins the threads: the work must have been told to end before.
  ~WorkerThreads() { Join(); }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Starts up to `count` more threads, each running `work`, as many as the
  // system gives (none when it gives none); answers how many run now.
  std::size_t Start(std::size_t count, const std::function<void()>& work);
  // Waits for every thread to end.
  void Join();
  std::size_t Size() const { return threads_.size(); }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace dorvane
