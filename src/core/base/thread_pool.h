// A data-parallel pool of worker threads: for_each_index runs a task for every
// index of a range. One process-wide pool (default_pool) is created on first
// use, with one worker per processor the process may use (available_cpus.h),
// and is shared by every scan of every thread. A run hands its indices out one
// at a time, so uneven work items balance across workers; the calling thread
// blocks until every index is done (or, with start, works on meanwhile and
// waits later). Callers keep results at their input index, so they never
// depend on scheduling.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace morvex::core::thread_pool {

class ThreadPool {
 public:
  // Starts `workers` threads (at least one), or as many as the system allows.
  explicit ThreadPool(std::size_t workers);
  // Stops and joins the workers. No map may be running on the pool.
  ~ThreadPool();

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  std::size_t worker_count() const { return workers_.size(); }

  // The pool whose worker runs the calling thread; null on any other thread.
  static ThreadPool* current();

  // Calls task(i) once for every i in [0, count) on the workers, and returns
  // when all calls have returned. Any number of threads may run maps on one pool
  // at once; they are served in the order they started. A map started from inside
  // a task also runs on the worker that started it, so it cannot wait forever for
  // busy workers. If a task throws, the remaining indices still run and the first
  // exception is rethrown here.
  void for_each_index(std::size_t count, const std::function<void(std::size_t)>& task);

 private:
  struct Job;

 public:
  // A map begun by start(), running while its caller does other work. wait()
  // returns when every call has returned, rethrowing the first exception of a
  // task; the destructor waits too (dropping any exception), so that no call
  // outlives the task it runs.
  class Run {
   public:
    Run(Run&& other) noexcept;
    Run& operator=(Run&&) = delete;
    ~Run();
    void wait();

   private:
    friend class ThreadPool;
    explicit Run(std::shared_ptr<Job> job) : job_(std::move(job)) {}
    std::shared_ptr<Job> job_;  // null once waited for
  };

  // As for_each_index, but returns at once; `task` must live until the run has
  // been waited for. A map started from inside a task of this pool, or on a pool
  // without workers, runs whole before start returns.
  Run start(std::size_t count, const std::function<void(std::size_t)>& task);

 private:

  void worker_loop();
  // Claims and runs indices of `job` until none is left.
  static void run_job(Job& job);
  void retire(const std::shared_ptr<Job>& job);

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<std::shared_ptr<Job>> jobs_;  // maps with indices left to hand out
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The process-wide pool: created on the first call with one worker per
// processor the process may run on (available_cpus(): its affinity mask, its
// cgroup's CPU quota), and never destroyed, so that no thread is joined during
// static destruction while another may still be scanning.
ThreadPool& default_pool();

}  // namespace morvex::core::thread_pool
