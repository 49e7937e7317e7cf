#pragma once

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/lanes.h"
#include "run/progress.h"

// Work spread over threads whose results come back in order, through a
// window of bounded size, so that memory does not grow with the work.

namespace scan {

/// Finished items held at most while waiting for an earlier one.
inline constexpr std::int64_t reorderWindow = 1 << 16;
/// Items per wake-up, both ways: the consumer is woken when a batch of this
/// many is ready, and workers kept waiting for room are woken when there is
/// room for this many. A wake-up is a system call on each side, which costs
/// more than many a flight.
inline constexpr std::int64_t wakeBatch = 1 << 10;
static_assert(wakeBatch <= reorderWindow, "a batch fits in the window");

/// Items 0 .. count - 1 handed out to workers and their results handed on in
/// order. A worker claims an item only while it lies within reorderWindow of
/// the oldest one not yet handed on, so the window's memory is bounded.
template <typename Result>
class OrderedWindow {
 public:
  explicit OrderedWindow(std::int64_t count)
      : count_(count), slots_(static_cast<std::size_t>(std::min(count, reorderWindow))) {}

  /// The next item to work on; nothing when every item is claimed, when the
  /// run stops, or when the window is full (with wait, a full window is
  /// waited on until there is room for a batch).
  std::optional<std::int64_t> claim(bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait && !stopping_ && next_ < count_ && next_ >= consumed_ + reorderWindow) {
      awaitRoom(lock);
    }
    if (stopping_ || next_ >= count_ || next_ >= consumed_ + reorderWindow) {
      return std::nullopt;
    }
    return next_++;
  }

  /// Waits until there is room for a batch of items (or for all that are
  /// left); false when no item will ever be claimed.
  bool waitForRoom() {
    std::unique_lock<std::mutex> lock(mutex_);
    awaitRoom(lock);
    return !stopping_ && next_ < count_;
  }

  /// Hands in the result of a claimed item.
  void publish(std::int64_t k, Result result) {
    bool wake = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      slots_[slotOf(k)] = std::move(result);
      ++finished_;
      // Only the item that completes the batch drain waits for wakes it.
      wake = (k == batchFirst_ || k == batchLast_) && batchReady();
    }
    if (wake) {
      resultReady_.notify_one();
    }
  }

  /// Stops the run for an exception thrown by a worker, which drain throws.
  void fail(std::exception_ptr failure) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) {
        failure_ = std::move(failure);
      }
      stopping_ = true;
    }
    roomFreed_.notify_all();
    resultReady_.notify_one();
  }

  /// Stops the run: workers claim nothing more.
  void stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    roomFreed_.notify_all();
  }

  /// Hands every result to consume in order, on the calling thread, and
  /// redraws the progress bar, if any, about ten times a second (without a
  /// bar nothing polls). Throws what a worker failed with.
  void drain(const std::function<void(const Result&)>& consume, ProgressBar* progress) {
    const bool drawing = progress != nullptr && progress->enabled();
    std::int64_t k = 0;  // the first item not yet handed on
    while (k < count_) {
      std::int64_t end = k;  // the ready items k .. end - 1, a batch at most
      std::int64_t finished = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The batch handed on before frees its slots only now, once consume
        // is done with them.
        consumed_ = k;
        if (waiting_ > 0 && roomOrEnd()) {
          roomFreed_.notify_all();
        }
        // Waits for the batch's first item and its last: the flights between
        // are claimed before the last and have mostly landed by then.
        batchFirst_ = k;
        batchLast_ = std::min(count_, k + wakeBatch) - 1;
        const auto ready = [&] { return failure_ || batchReady(); };
        if (drawing) {
          while (!resultReady_.wait_for(lock, std::chrono::milliseconds(100), ready)) {
            progress->update(finished_);
          }
        } else {
          resultReady_.wait(lock, ready);
        }
        batchFirst_ = -1;
        batchLast_ = -1;
        if (failure_) {
          std::rethrow_exception(failure_);
        }
        while (end < std::min(count_, k + wakeBatch) && slots_[slotOf(end)].has_value()) {
          ++end;
        }
        finished = finished_;
      }
      // No worker writes these slots until consumed_ has passed them.
      for (; k < end; ++k) {
        std::optional<Result>& slot = slots_[slotOf(k)];
        consume(*slot);
        slot.reset();
      }
      if (drawing) {
        progress->update(finished);
      }
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      consumed_ = count_;
    }
    roomFreed_.notify_all();
    if (progress != nullptr) {
      progress->update(count_);
    }
  }

 private:
  /// Waits, holding lock, until roomOrEnd.
  void awaitRoom(std::unique_lock<std::mutex>& lock) {
    ++waiting_;
    roomFreed_.wait(lock, [&] { return roomOrEnd(); });
    --waiting_;
  }
  /// True when the run stops, every item is claimed, or the window has room
  /// for a batch of items or for all that are left.
  bool roomOrEnd() const {
    return stopping_ || next_ >= count_ ||
           consumed_ + reorderWindow - next_ >= std::min(wakeBatch, count_ - next_);
  }
  /// True when drain waits for a batch and its first and last items are in.
  bool batchReady() const {
    return batchFirst_ >= 0 && slots_[slotOf(batchFirst_)].has_value() &&
           slots_[slotOf(batchLast_)].has_value();
  }
  static std::size_t slotOf(std::int64_t k) { return static_cast<std::size_t>(k % reorderWindow); }

  std::int64_t count_;
  std::vector<std::optional<Result>> slots_;
  std::mutex mutex_;
  std::condition_variable roomFreed_;
  std::condition_variable resultReady_;
  std::int64_t next_ = 0;
  std::int64_t consumed_ = 0;  // items whose slots are free again
  int waiting_ = 0;
  std::int64_t batchFirst_ = -1;  // the batch drain waits for, if any
  std::int64_t batchLast_ = -1;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::int64_t finished_ = 0;
};

/// Runs work on threads workers (as many as the system gives, at least one)
/// while the calling thread drains the window into consume; joins them all
/// whatever happens. Returns the number of workers started.
template <typename Result>
unsigned runWorkers(OrderedWindow<Result>& window, unsigned threads,
                    const std::function<void()>& work,
                    const std::function<void(const Result&)>& consume, ProgressBar* progress) {
  const auto guarded = [&] {
    try {
      work();
    } catch (...) {
      window.fail(std::current_exception());
    }
  };
  std::vector<std::thread> workers;
  const auto join = [&] {
    window.stop();
    for (std::thread& worker : workers) {
      worker.join();
    }
  };
  try {
    for (unsigned t = 0; t < std::max(1U, threads); ++t) {
      try {
        workers.emplace_back(guarded);
      } catch (const std::system_error&) {
        // The system gives no more threads: go on with those it gave.
        if (workers.empty()) {
          throw;
        }
        break;
      }
    }
    window.drain(consume, progress);
  } catch (...) {
    join();
    throw;
  }
  join();
  return static_cast<unsigned>(workers.size());
}

/// Runs produce(k) for k = 0 .. count - 1 on threads workers, each taking the
/// next index as it finishes one, and hands every result to consume in the
/// order of k, on the calling thread. An exception thrown by produce stops
/// the run and is thrown again here. Returns the number of workers started.
template <typename Result>
unsigned runInOrder(std::int64_t count, unsigned threads,
                    const std::function<Result(std::int64_t)>& produce,
                    const std::function<void(const Result&)>& consume,
                    ProgressBar* progress = nullptr) {
  OrderedWindow<Result> window(count);
  return runWorkers<Result>(
      window, threads,
      [&] {
        while (const std::optional<std::int64_t> k = window.claim(true)) {
          window.publish(*k, produce(*k));
        }
      },
      consume, progress);
}

/// A worker's feed of items to the lane engine: it claims items from the
/// window, has start make each one's launch and the beginning of its result,
/// and has land complete the result with the flight before handing it in.
template <typename Result>
class LaneFeed : public ShotFeed {
 public:
  using Start = std::function<std::pair<Launch, Result>(std::int64_t)>;
  using Land = std::function<void(Result&, const Flight&)>;

  LaneFeed(OrderedWindow<Result>& window, const Start& start, const Land& land)
      : window_(window), start_(start), land_(land) {}

  bool next(LaneShot& shot) override {
    // Without waiting: a full window ends this pass of the engine, which then
    // lands the items it holds before the worker waits for room.
    const std::optional<std::int64_t> k = window_.claim(false);
    if (!k) {
      return false;
    }
    auto [launch, result] = start_(*k);
    pending_.emplace_back(*k, std::move(result));
    shot = {*k, launch.position, launch.velocity};
    return true;
  }

  void finish(std::int64_t index, const Flight& flight) override {
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      if (pending_[i].first == index) {
        Result result = std::move(pending_[i].second);
        pending_[i] = std::move(pending_.back());
        pending_.pop_back();
        land_(result, flight);
        window_.publish(index, std::move(result));
        return;
      }
    }
    assert(false && "a flight the feed never handed out");
  }

 private:
  OrderedWindow<Result>& window_;
  const Start& start_;
  const Land& land_;
  std::vector<std::pair<std::int64_t, Result>> pending_;  // in flight: the engine's lanes
};

/// Flies items 0 .. count - 1 in the lane engine (the fastest this CPU has,
/// or the one ELECTRON_BEAM_ENGINE names) on up to threads workers, no more
/// than the items keep busy, and hands each result to consume in the order of
/// k: start(k) gives item k's launch and the beginning of its result, land
/// completes it with the flight, flown in model and the field of charge.
/// Returns the number of workers started.
template <typename Result>
unsigned flyInOrder(std::int64_t count, unsigned threads,
                    const typename LaneFeed<Result>::Start& start,
                    const typename LaneFeed<Result>::Land& land,
                    const std::function<void(const Result&)>& consume, ProgressBar* progress,
                    const ModelChoice& model = ModelChoice{},
                    const FieldCharge& charge = FieldCharge{}) {
  const LaneEngine engine = selectedLaneEngine();
  const std::int64_t lanes = laneCount(engine);
  // Each worker keeps its lanes full only when there are items for them all.
  const auto filled = static_cast<unsigned>(
      std::max<std::int64_t>(1, std::min<std::int64_t>(threads, (count + lanes - 1) / lanes)));
  OrderedWindow<Result> window(count);
  return runWorkers<Result>(
      window, filled,
      [&] {
        LaneFeed<Result> feed(window, start, land);
        while (window.waitForRoom()) {
          flyShots(feed, stepBudget, engine, model, charge);
        }
      },
      consume, progress);
}

/// Worker threads per core at the most: more only wait on each other.
inline constexpr unsigned threadsPerCoreLimit = 4;

/// The threads to start for a run of items: as asked, but no more than the
/// items and no more than threadsPerCoreLimit per core.
unsigned workerThreads(std::int64_t requested, std::int64_t items);

/// The CPUs this process may run on (taskset, cpusets), at least one: the
/// default of --threads.
std::int64_t coreCount();

}  // namespace scan
