#include "core/base/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <mutex>
#include <string_view>

#include "core/base/text.h"

namespace morvex::core::thread_pool {
namespace {

// out[i] = fn(i) for i in [0, count), computed on `pool`; out is in index order.
template <typename T, typename Fn>
std::vector<T> parallel_map(ThreadPool& pool, std::size_t count, Fn&& fn) {
  std::vector<std::optional<T>> slots(count);
  pool.for_each_index(count, [&](std::size_t i) { slots[i].emplace(fn(i)); });
  std::vector<T> out;
  out.reserve(count);
  for (auto& slot : slots) out.push_back(std::move(*slot));
  return out;
}

// Items of very uneven cost, so that workers finish them out of order.
std::size_t uneven_work(std::size_t i) {
  if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  return i * i;
}

TEST(ThreadPool, MapKeepsInputOrderWhateverTheWorkerCount) {
  for (std::size_t workers : {1, 2, 5}) {
    ThreadPool pool(workers);
    EXPECT_EQ(pool.worker_count(), workers);
    std::vector<std::size_t> out = parallel_map<std::size_t>(pool, 1000, uneven_work);
    ASSERT_EQ(out.size(), 1000u);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i * i) << "workers " << workers;
  }
}

TEST(ThreadPool, EmptyMapAndZeroWorkers) {
  ThreadPool pool(0);  // still gets one worker
  EXPECT_EQ(pool.worker_count(), 1u);
  EXPECT_TRUE(parallel_map<int>(pool, 0, [](std::size_t) { return 1; }).empty());
}

TEST(ThreadPool, WorkIsSpreadOverThreads) {
  ThreadPool pool(2);
  std::mutex mutex;
  std::set<std::thread::id> seen;
  pool.for_each_index(200, [&](std::size_t) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    std::lock_guard lock(mutex);
    seen.insert(std::this_thread::get_id());
  });
  EXPECT_GE(seen.size(), 2u);
}

TEST(ThreadPool, ManyCallersShareOnePool) {
  // Like several Node worker threads scanning at once through the process-wide pool.
  ThreadPool& pool = default_pool();
  EXPECT_EQ(&pool, &default_pool());
  EXPECT_GE(pool.worker_count(), 1u);
  constexpr int kCallers = 6;
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < 20; ++round) {
        std::size_t count = 50 + static_cast<std::size_t>(c * 37 + round);
        auto out = parallel_map<std::string>(pool, count, [&](std::size_t i) {
          return std::to_string(c) + ":" + std::to_string(uneven_work(i));
        });
        for (std::size_t i = 0; i < count; ++i) {
          if (out[i] != std::to_string(c) + ":" + std::to_string(i * i)) ++failures;
        }
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(ThreadPool, MapInsideATaskDoesNotDeadlock) {
  ThreadPool pool(1);
  auto out = parallel_map<std::size_t>(pool, 4, [&](std::size_t i) {
    auto inner = parallel_map<std::size_t>(pool, 10, [](std::size_t j) { return j; });
    return i + inner[9];
  });
  EXPECT_EQ(out, (std::vector<std::size_t>{9, 10, 11, 12}));
}

TEST(ThreadPool, ExceptionReachesTheCallerAfterEveryIndexRan) {
  ThreadPool pool(2);
  std::atomic<int> ran{0};
  EXPECT_THROW(pool.for_each_index(100,
                                   [&](std::size_t i) {
                                     ++ran;
                                     if (i == 3) throw std::runtime_error("boom");
                                   }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 100);
  // The pool is still usable afterwards.
  EXPECT_EQ(parallel_map<int>(pool, 3, [](std::size_t i) { return static_cast<int>(i); }),
            (std::vector<int>{0, 1, 2}));
}

// start() returns while the tasks run: here they wait for the caller, which
// would never be reached if start() waited for them.
TEST(ThreadPool, StartedMapRunsWhileTheCallerWorks) {
  ThreadPool pool(2);
  std::atomic<bool> caller_went_on{false};
  std::atomic<int> done{0};
  const std::function<void(std::size_t)> task = [&](std::size_t) {
    while (!caller_went_on.load()) std::this_thread::yield();
    ++done;
  };
  ThreadPool::Run run = pool.start(10, task);
  caller_went_on = true;
  run.wait();
  EXPECT_EQ(done.load(), 10);
  {
    ThreadPool::Run dropped = pool.start(10, task);  // its destructor waits
  }
  EXPECT_EQ(done.load(), 20);
}

// Collects lines from any thread.
class Lines final : public text::WarningSink {
 public:
  void warn(std::string_view line) override {
    std::lock_guard lock(mutex_);
    lines_.emplace(line);
  }
  std::multiset<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::multiset<std::string> lines_;
};

TEST(ThreadPool, EachMapsWarningsReachTheSinkOfTheThreadThatStartedIt) {
  ThreadPool pool(3);
  Lines first, second;
  const auto warn_from_tasks = [&](Lines& sink, const std::string& name) {
    const text::WarningScope scope(&sink);
    pool.for_each_index(20, [&](std::size_t i) {
      uneven_work(i);
      text::write_warning_line(name + std::to_string(i % 2));
    });
  };
  std::thread other([&] { warn_from_tasks(second, "b"); });
  warn_from_tasks(first, "a");
  other.join();
  const std::multiset<std::string> a = first.lines(), b = second.lines();
  EXPECT_EQ(a.size(), 20u);
  EXPECT_EQ(a.count("a0"), 10u);
  EXPECT_EQ(b.size(), 20u);
  EXPECT_EQ(b.count("b1"), 10u);
  // Outside the scope, and on the workers once their task is done, lines go to standard error again.
  EXPECT_EQ(text::current_warning_sink(), nullptr);
  pool.for_each_index(4, [](std::size_t) { EXPECT_EQ(text::current_warning_sink(), nullptr); });
}

}  // namespace
}  // namespace morvex::core::thread_pool
