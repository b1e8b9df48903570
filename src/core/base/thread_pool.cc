#include "core/base/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "core/base/text.h"
#include "core/base/available_cpus.h"

namespace morvex::core::thread_pool {
namespace {

// The pool whose worker the current thread is, if any.
thread_local ThreadPool* current_pool = nullptr;

}  // namespace

// One parallel map. Indices are claimed with an atomic counter; the caller waits
// until `finished` reaches `count`. Workers hold the job by shared_ptr, so a
// worker that claims nothing after the caller has returned touches only memory
// it still owns; the task itself is only called for claimed indices, all of which
// finish before the caller returns.
struct ThreadPool::Job {
  Job(std::size_t n, const std::function<void(std::size_t)>& t)
      : count(n), task(&t), warnings(text::current_warning_sink()) {}

  const std::size_t count;
  const std::function<void(std::size_t)>* const task;
  text::WarningSink* const warnings;  // the starting thread's, for every task of the map
  std::atomic<std::size_t> next{0};

  std::mutex mutex;
  std::condition_variable all_done;
  std::size_t finished = 0;            // guarded by mutex
  std::exception_ptr first_exception;  // guarded by mutex
};

ThreadPool::ThreadPool(std::size_t workers) {
  workers = std::max<std::size_t>(workers, 1);
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    try {
      workers_.emplace_back([this] { worker_loop(); });
    } catch (const std::system_error&) {
      break;  // the system has no thread to spare: run with fewer (or on the callers)
    }
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

ThreadPool* ThreadPool::current() { return current_pool; }

void ThreadPool::for_each_index(std::size_t count, const std::function<void(std::size_t)>& task) {
  start(count, task).wait();
}

ThreadPool::Run ThreadPool::start(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count == 0) return Run(nullptr);
  auto job = std::make_shared<Job>(count, task);
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(job);
  }
  // Waking more workers than there are items only costs them a look at the queue.
  if (count == 1) {
    work_ready_.notify_one();
  } else {
    work_ready_.notify_all();
  }

  // Only the pool's own threads work here, so that a scan keeps one busy thread
  // per worker; a worker that waited idle for its nested map could starve it.
  // A pool that could start no thread at all runs every map on its caller.
  if (current_pool == this || workers_.empty()) {
    run_job(*job);
    retire(job);
  }
  return Run(std::move(job));
}

ThreadPool::Run::Run(Run&& other) noexcept : job_(std::move(other.job_)) {}

ThreadPool::Run::~Run() {
  try {
    wait();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot throw; wait() was the place to see it
  }
}

void ThreadPool::Run::wait() {
  if (!job_) return;
  const std::shared_ptr<Job> job = std::move(job_);
  std::unique_lock lock(job->mutex);
  job->all_done.wait(lock, [&] { return job->finished == job->count; });
  if (job->first_exception) std::rethrow_exception(job->first_exception);
}

void ThreadPool::worker_loop() {
  current_pool = this;
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and nothing left to do
      job = jobs_.front();
    }
    run_job(*job);
    retire(job);
  }
}

void ThreadPool::run_job(Job& job) {
  const text::WarningScope warnings(job.warnings);
  std::size_t done_here = 0;
  std::exception_ptr exception;
  for (;;) {
    std::size_t i = job.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= job.count) break;
    try {
      (*job.task)(i);
    } catch (...) {
      if (!exception) exception = std::current_exception();
    }
    ++done_here;
  }
  if (done_here == 0) return;
  std::lock_guard lock(job.mutex);
  if (exception && !job.first_exception) job.first_exception = exception;
  job.finished += done_here;
  if (job.finished == job.count) job.all_done.notify_all();
}

// Called by whoever found the job's indices used up: it leaves the queue so that
// idle workers wait instead of picking it again.
void ThreadPool::retire(const std::shared_ptr<Job>& job) {
  std::lock_guard lock(mutex_);
  auto it = std::find(jobs_.begin(), jobs_.end(), job);
  if (it != jobs_.end()) jobs_.erase(it);
}

ThreadPool& default_pool() {
  static ThreadPool* const pool = new ThreadPool(available_cpus());
  return *pool;
}

}  // namespace morvex::core::thread_pool
