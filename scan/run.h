#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "progress.h"
#include "shots.h"

// Work spread over threads whose results come back in order, through a
// window of bounded size, so that memory does not grow with the work.

namespace scan {

/// Finished items held at most while waiting for an earlier one.
inline constexpr std::int64_t reorderWindow = 1 << 16;
/// Workers kept waiting for room are woken once this many items have been
/// consumed, not for every one: waking them all each time would make them
/// fight the consumer for the lock.
inline constexpr std::int64_t wakeBatch = 1 << 10;

/// Runs produce(k) for k = 0 .. count - 1 on threads workers, each taking the
/// next index as it finishes one, and hands every result to consume in the
/// order of k, on the calling thread. Workers never run more than
/// reorderWindow items ahead of consume. The progress bar, if any, is redrawn
/// about ten times a second; without one, nothing polls. An exception thrown
/// by produce stops the run and is thrown again here.
template <typename Result>
void runInOrder(std::int64_t count, unsigned threads,
                const std::function<Result(std::int64_t)>& produce,
                const std::function<void(const Result&)>& consume,
                ProgressBar* progress = nullptr) {
  std::mutex mutex;
  std::condition_variable roomFreed;
  std::condition_variable resultReady;
  std::vector<std::optional<Result>> window(
      static_cast<std::size_t>(std::min(count, reorderWindow)));
  std::int64_t consumed = 0;
  int waiting = 0;  // workers waiting for room
  std::atomic<std::int64_t> next{0};
  std::atomic<std::int64_t> finished{0};
  std::exception_ptr failure;
  bool stopping = false;

  const auto work = [&] {
    try {
      for (std::int64_t k = next++; k < count; k = next++) {
        {
          std::unique_lock<std::mutex> lock(mutex);
          ++waiting;
          roomFreed.wait(lock, [&] { return stopping || k < consumed + reorderWindow; });
          --waiting;
          if (stopping) {
            return;
          }
        }
        Result result = produce(k);
        {
          const std::lock_guard<std::mutex> lock(mutex);
          window[static_cast<std::size_t>(k % reorderWindow)] = std::move(result);
        }
        ++finished;
        resultReady.notify_one();
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex);
      if (!failure) {
        failure = std::current_exception();
      }
      stopping = true;
      roomFreed.notify_all();
      resultReady.notify_one();
    }
  };

  std::vector<std::thread> workers;
  const auto stop = [&] {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    roomFreed.notify_all();
    for (std::thread& worker : workers) {
      worker.join();
    }
  };
  try {
    const unsigned workerCount = std::max(1U, threads);
    for (unsigned t = 0; t < workerCount; ++t) {
      try {
        workers.emplace_back(work);
      } catch (const std::system_error&) {
        // The system gives no more threads: go on with those it gave.
        if (workers.empty()) {
          throw;
        }
        break;
      }
    }
    const bool drawing = progress != nullptr && progress->enabled();
    while (consumed < count) {
      std::optional<Result> result;
      {
        std::unique_lock<std::mutex> lock(mutex);
        std::optional<Result>& slot = window[static_cast<std::size_t>(consumed % reorderWindow)];
        const auto ready = [&] { return failure || slot.has_value(); };
        if (drawing) {
          while (!resultReady.wait_for(lock, std::chrono::milliseconds(100), ready)) {
            progress->update(finished.load());
          }
        } else {
          resultReady.wait(lock, ready);
        }
        if (failure) {
          break;
        }
        result.swap(slot);
        ++consumed;
        if (waiting > 0 && consumed % wakeBatch == 0) {
          roomFreed.notify_all();
        }
      }
      consume(*result);
      if (drawing) {
        progress->update(finished.load());
      }
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
  if (failure) {
    std::rethrow_exception(failure);
  }
  if (progress != nullptr) {
    progress->update(count);
  }
}

/// Fires the shots of a run on threads workers and hands each record to sink
/// in shot order. The records do not depend on the number of threads.
void fireShots(const ScanSettings& settings, unsigned threads,
               const std::function<void(const ShotRecord&)>& sink, ProgressBar* progress = nullptr);

}  // namespace scan
