/*
 * Declares a fixed-size worker pool whose tasks start in posting order but may finish in another.
 */
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nivra {

class ThreadPool {
 public:
  explicit ThreadPool(unsigned threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> task);

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  // Guarded by mutex_, like tasks_, because workers read both in their wait condition.
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace nivra
