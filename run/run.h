#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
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
/// Items a worker claims at once at the most. One claim is an atomic update
/// of a counter that every worker shares, which costs more than a short
/// flight when the workers take turns at it for every item.
inline constexpr std::int64_t claimBlock = 64;
/// A claim takes at most this fraction (1 / claimShare) of the items left,
/// so that the claims shrink towards the end and the workers finish together.
inline constexpr std::int64_t claimShare = 1024;

/// Items first .. first + count - 1, claimed together; none when count is 0.
struct ClaimedItems {
  std::int64_t first = 0;
  std::int64_t count = 0;
};

/// Items 0 .. count - 1 handed out to workers in blocks and their results
/// handed on in order. A worker claims items only while they lie within
/// reorderWindow of the oldest one not yet handed on, so the window's memory
/// is bounded. Claims and results take no lock: a lock is taken only to
/// sleep and to wake a thread that sleeps.
template <typename Result>
class OrderedWindow {
  static_assert(std::is_default_constructible_v<Result>, "the window's slots hold a result each");

 public:
  explicit OrderedWindow(std::int64_t count)
      : count_(count),
        slots_(static_cast<std::size_t>(std::min(count, reorderWindow))),
        ready_(slots_.size()) {}

  /// The next items to work on, contiguous in the window's slots; none when
  /// every item is claimed, when the run stops, or when the window is full
  /// (with wait, a full window is waited on until there is room for a
  /// batch).
  ClaimedItems claim(bool wait) {
    std::int64_t first = next_.load(std::memory_order_relaxed);
    while (!stopping_.load(std::memory_order_relaxed) && first < count_) {
      // Acquire: consume is done with the slots that this claim may reuse.
      const std::int64_t room = consumed_.load(std::memory_order_acquire) + reorderWindow - first;
      if (room <= 0) {
        if (!wait) {
          break;
        }
        waitForRoom();
        first = next_.load(std::memory_order_relaxed);
        continue;
      }
      const std::int64_t left = count_ - first;
      const std::int64_t wanted = std::clamp<std::int64_t>(left / claimShare, 1, claimBlock);
      const std::int64_t untilWrap = reorderWindow - static_cast<std::int64_t>(slotOf(first));
      const std::int64_t taken = std::min({wanted, left, room, untilWrap});
      if (next_.compare_exchange_weak(first, first + taken, std::memory_order_relaxed)) {
        // The slots were last read by consume, on another core, long ago:
        // their cache lines are fetched for writing while the items are
        // started, not when the first result is written.
        prefetch<forWriting>(&slot(first), taken);
        return {first, taken};
      }
    }
    return {};
  }

  /// Waits until there is room for a batch of items (or for all that are
  /// left); false when no item will ever be claimed.
  bool waitForRoom() {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.fetch_add(1);
    roomFreed_.wait(lock, [&] { return roomOrEnd(); });
    waiting_.fetch_sub(1);
    return !stopping_.load() && next_.load() < count_;
  }

  /// The slot of claimed item k, which its worker owns until it publishes it.
  Result& slot(std::int64_t k) { return slots_[slotOf(k)]; }

  /// Hands in the result that claimed item k's slot holds.
  void publish(std::int64_t k) {
    // Sequentially consistent with drain's choice of the batch it sleeps
    // on: either drain sees this item in, or this sees drain waiting for it.
    ready_[slotOf(k)].store(k + 1);
    const std::int64_t first = batchFirst_.load();
    if (first >= 0 && (k == first || k == batchLast(first)) && batchReady(first)) {
      // Taking the lock, drain is either still before its check or asleep.
      const std::lock_guard<std::mutex> lock(mutex_);
      resultReady_.notify_one();
    }
  }

  /// Hands in the result of claimed item k.
  void publish(std::int64_t k, Result result) {
    slot(k) = std::move(result);
    publish(k);
  }

  /// True once the run stops: the workers hand out no more items.
  bool stopping() const { return stopping_.load(std::memory_order_relaxed); }

  /// Stops the run for an exception thrown by a worker, which drain throws.
  void fail(std::exception_ptr failure) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) {
        failure_ = std::move(failure);
      }
      stopping_.store(true);
      roomFreed_.notify_all();
      resultReady_.notify_one();
    }
  }

  /// Stops the run: workers claim nothing more.
  void stop() {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
    roomFreed_.notify_all();
  }

  /// Hands every result to consume in order, on the calling thread, and
  /// redraws the progress bar, if any, about ten times a second (without a
  /// bar nothing polls). Throws what a worker failed with.
  void drain(const std::function<void(const Result&)>& consume, ProgressBar* progress) {
    const bool drawing = progress != nullptr && progress->enabled();
    std::int64_t k = 0;  // the first item not yet handed on
    while (k < count_) {
      // The batch handed on before frees its slots only now, once consume
      // is done with them; then workers waiting for room are woken, if
      // there is room for a batch.
      consumed_.store(k);
      if (waiting_.load() > 0 && roomOrEnd()) {
        const std::lock_guard<std::mutex> lock(mutex_);
        roomFreed_.notify_all();
      }
      // Waits for the batch's first item and its last: the flights between
      // are claimed before the last and have mostly landed by then.
      if (!batchReady(k)) {
        std::unique_lock<std::mutex> lock(mutex_);
        batchFirst_.store(k);
        const auto ready = [&] { return failure_ || batchReady(k); };
        if (drawing) {
          while (!resultReady_.wait_for(lock, std::chrono::milliseconds(100), ready)) {
            progress->update(finishedFrom(k));
          }
        } else {
          resultReady_.wait(lock, ready);
        }
        batchFirst_.store(-1);
        if (failure_) {
          std::rethrow_exception(failure_);
        }
      }
      // No worker writes these slots until consumed_ has passed them.
      const std::int64_t last = batchLast(k);
      for (; k <= last && isIn(k); ++k) {
        Result& result = slot(k);
        // Results written on other cores, fetched a few items ahead.
        if (k + readAhead <= last) {
          prefetch<forReading>(&slot(k + readAhead), 1);
        }
        consume(result);
        if constexpr (!std::is_trivially_destructible_v<Result>) {
          result = Result{};  // what the result holds is freed now, not when the slot is reused
        }
      }
      if (drawing) {
        progress->update(finishedFrom(k));
      }
    }
    consumed_.store(count_);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      roomFreed_.notify_all();
    }
    if (progress != nullptr) {
      progress->update(count_);
    }
  }

 private:
  /// True when the run stops, every item is claimed, or the window has room
  /// for a batch of items or for all that are left.
  bool roomOrEnd() const {
    const std::int64_t next = next_.load();
    return stopping_.load() || next >= count_ ||
           consumed_.load() + reorderWindow - next >= std::min(wakeBatch, count_ - next);
  }
  /// The last item of the batch that begins with first.
  std::int64_t batchLast(std::int64_t first) const {
    return std::min(count_, first + wakeBatch) - 1;
  }
  /// True when the result of item k is in (acquire: and what its worker wrote).
  bool isIn(std::int64_t k) const { return ready_[slotOf(k)].load() == k + 1; }
  /// True when the first and the last item of the batch that begins with
  /// first are in.
  bool batchReady(std::int64_t first) const { return isIn(first) && isIn(batchLast(first)); }
  /// The items in so far, when the first not handed on is k: for the
  /// progress bar.
  std::int64_t finishedFrom(std::int64_t k) const {
    std::int64_t in = k;
    for (std::int64_t j = k; j < std::min(count_, k + reorderWindow); ++j) {
      in += isIn(j) ? 1 : 0;
    }
    return in;
  }
  static std::size_t slotOf(std::int64_t k) { return static_cast<std::size_t>(k % reorderWindow); }

  static constexpr int forReading = 0;
  static constexpr int forWriting = 1;
  /// Results ahead of the one consumed whose cache lines are fetched.
  static constexpr std::int64_t readAhead = 8;
  /// Asks the processor to fetch the cache lines of count slots from
  /// first, for reading or for writing; a hint, which changes no value.
  template <int Use>
  static void prefetch(const Result* first, std::int64_t count) {
    constexpr std::size_t line = 64;
    const auto* bytes = reinterpret_cast<const char*>(first);
    for (std::size_t offset = 0; offset < static_cast<std::size_t>(count) * sizeof(Result);
         offset += line) {
      __builtin_prefetch(bytes + offset, Use);
    }
  }

  const std::int64_t count_;
  std::vector<Result> slots_;
  /// k + 1 once item k's result is in its slot; its slot's earlier items
  /// leave smaller numbers.
  std::vector<std::atomic<std::int64_t>> ready_;
  std::atomic<std::int64_t> next_{0};      // the first item not claimed
  std::atomic<std::int64_t> consumed_{0};  // items whose slots are free again
  std::atomic<bool> stopping_{false};
  std::atomic<int> waiting_{0};               // workers asleep for room
  std::atomic<std::int64_t> batchFirst_{-1};  // the batch drain sleeps on, if any
  std::mutex mutex_;                          // for sleeping and waking alone
  std::condition_variable roomFreed_;
  std::condition_variable resultReady_;
  std::exception_ptr failure_;  // under mutex_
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

/// Runs produce(k) for k = 0 .. count - 1 on threads workers, each claiming
/// the next few indices as it finishes those it has, and hands every result
/// to consume in the order of k, on the calling thread. An exception thrown by
/// produce stops the run and is thrown again here. Returns the number of
/// workers started.
template <typename Result>
unsigned runInOrder(std::int64_t count, unsigned threads,
                    const std::function<Result(std::int64_t)>& produce,
                    const std::function<void(const Result&)>& consume,
                    ProgressBar* progress = nullptr) {
  OrderedWindow<Result> window(count);
  return runWorkers<Result>(
      window, threads,
      [&] {
        for (ClaimedItems items = window.claim(true); items.count > 0; items = window.claim(true)) {
          for (std::int64_t k = items.first; k < items.first + items.count; ++k) {
            if (window.stopping()) {
              return;
            }
            window.publish(k, produce(k));
          }
        }
      },
      consume, progress);
}

/// A worker's feed of items to the lane engine: it claims items from the
/// window a block at a time, has start make the block's launches and the
/// beginnings of their results, and has land complete each result with its
/// flight before handing it in.
template <typename Result>
class LaneFeed : public ShotFeed {
 public:
  /// Makes items first .. first + count - 1 ready to fly (count is at most
  /// claimBlock): launches[i] and results[i] for item first + i, whose slot
  /// holds whatever an earlier item left there; land sets the rest.
  using Start = std::function<void(std::int64_t first, std::int64_t count, Launch* launches,
                                   Result* results)>;
  using Land = std::function<void(Result&, const Flight&)>;

  LaneFeed(OrderedWindow<Result>& window, const Start& start, const Land& land)
      : window_(window), start_(start), land_(land) {}

  bool next(LaneShot& shot) override {
    if (window_.stopping()) {
      return false;
    }
    if (handedOut_ == items_.count) {
      // Without waiting: a full window ends this pass of the engine, which
      // then lands the items it holds before the worker waits for room.
      items_ = window_.claim(false);
      handedOut_ = 0;
      if (items_.count == 0) {
        return false;
      }
      start_(items_.first, items_.count, launches_.data(), &window_.slot(items_.first));
    }
    const std::int64_t k = items_.first + handedOut_;
    const Launch& launch = launches_[static_cast<std::size_t>(handedOut_++)];
    shot = {k, launch.position, launch.velocity};
    return true;
  }

  void finish(std::int64_t index, const Flight& flight) override {
    land_(window_.slot(index), flight);
    window_.publish(index);
  }

 private:
  OrderedWindow<Result>& window_;
  const Start& start_;
  const Land& land_;
  ClaimedItems items_;          // the block claimed last
  std::int64_t handedOut_ = 0;  // of its items, to the engine
  std::array<Launch, claimBlock> launches_{};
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

/// The most worker threads that a run may be asked for.
inline constexpr std::uint64_t mostThreads = 4096;

/// The CPUs this process may run on (taskset, cpusets), at least one: the
/// default of --threads.
std::int64_t coreCount();

}  // namespace scan
