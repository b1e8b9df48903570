// The control record of one long call: a cancel flag that any thread may raise,
// and progress counters that the stages advance as they go (the walk counts what
// it finds, the chunker what it has cut, and so on). A stage checks cancelled()
// between files and stops early when it is set; what it built so far is dropped.
// Every member is safe to call from any thread at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace morvex::core {

// The parts of a call, in the order they run.
enum class Phase : std::uint8_t { Walk, Chunk, Write, Aggregate, Render };

// "walk", "chunk", "write", "aggregate", "render".
constexpr std::string_view phase_name(Phase phase) {
  switch (phase) {
    case Phase::Walk: return "walk";
    case Phase::Chunk: return "chunk";
    case Phase::Write: return "write";
    case Phase::Aggregate: return "aggregate";
    case Phase::Render: return "render";
  }
  return "walk";
}

struct ProgressState {
  Phase phase = Phase::Walk;
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
};

class Progress {
 public:
  // Called after every change from the thread that made it; must be cheap and
  // thread-safe (the binding uses it to wake the JavaScript side now and then).
  using Listener = void (*)(void* data);

  Progress() = default;
  Progress(Listener listener, void* data) : listener_(listener), listener_data_(data) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  // The flag itself, for code that takes a plain atomic (the parser's budget check).
  const std::atomic<bool>* cancel_flag() const { return &cancelled_; }

  // Starts a phase whose totals are known: nothing done yet.
  void begin(Phase phase, std::uint64_t files_total, std::uint64_t bytes_total) {
    update([&](ProgressState& s) { s = ProgressState{phase, 0, files_total, 0, bytes_total}; });
  }
  // While the totals grow (the walk): one more file of `bytes`, counted as done too.
  void found(std::uint64_t bytes) {
    update([&](ProgressState& s) {
      ++s.files_total, ++s.files_done;
      s.bytes_total += bytes, s.bytes_done += bytes;
    });
  }
  // Within a phase of known totals: `files` more files of `bytes` in all are done.
  void advance(std::uint64_t files, std::uint64_t bytes) {
    update([&](ProgressState& s) { s.files_done += files, s.bytes_done += bytes; });
  }
  // Marks the current phase complete (done = totals).
  void finish() {
    update([](ProgressState& s) { s.files_done = s.files_total, s.bytes_done = s.bytes_total; });
  }

  // One consistent view of the counters.
  ProgressState state() const {
    std::lock_guard lock(mutex_);
    return state_;
  }

 private:
  template <typename Fn>
  void update(Fn&& change) {
    {
      std::lock_guard lock(mutex_);
      change(state_);
    }
    if (listener_ != nullptr) listener_(listener_data_);
  }

  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;
  ProgressState state_;
  Listener listener_ = nullptr;
  void* listener_data_ = nullptr;
};

// What a stage returns when it stopped because its call was cancelled.
inline constexpr std::string_view kCancelledMessage = "Cancelled";

}  // namespace morvex::core
