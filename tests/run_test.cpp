// Work on threads whose results come back in order through a bounded window.

#include "run/run.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(RunInOrder, ResultsComeInOrderWhateverTheThreadsAndTheirSpeed) {
  for (const unsigned threads : {1U, 2U, 7U}) {
    std::vector<std::int64_t> seen;
    scan::runInOrder<std::int64_t>(
        500, threads,
        [](std::int64_t k) {
          // Uneven work, so that later items often finish first.
          if (k % 17 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
          }
          return k * k;
        },
        [&](const std::int64_t& value) { seen.push_back(value); });
    ASSERT_EQ(seen.size(), 500U) << threads;
    for (std::size_t k = 0; k < seen.size(); ++k) {
      ASSERT_EQ(seen[k], static_cast<std::int64_t>(k * k)) << threads;
    }
  }
}

TEST(RunInOrder, EveryBatchComesWholeAndInOrderWhateverItsSize) {
  // Counts at the edges of a batch and of the window, on one worker and on
  // more than there are cores; a straggler in the middle of some batches,
  // so that a batch's first and last items are in before its middle.
  constexpr std::int64_t batch = scan::wakeBatch;
  for (const std::int64_t count :
       {std::int64_t{1}, batch - 1, batch, batch + 1, 3 * batch + 7, scan::reorderWindow + 1}) {
    for (const unsigned threads : {1U, 3U, 16U}) {
      std::int64_t next = 0;
      std::int64_t outOfOrder = 0;
      scan::runInOrder<std::int64_t>(
          count, threads,
          [&](std::int64_t k) {
            if (k % (batch + 3) == batch / 2) {
              std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            return k;
          },
          [&](const std::int64_t& k) { outOfOrder += k == next++ ? 0 : 1; });
      EXPECT_EQ(next, count) << count << " items on " << threads;
      EXPECT_EQ(outOfOrder, 0) << count << " items on " << threads;
    }
  }
}

/// Times the calling thread has waited for another so far.
std::int64_t waitsOfThisThread() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

TEST(RunInOrder, TheConsumerWaitsOnceABatchNotOnceAnItem) {
  // One worker slower than the consumer: the consumer always catches up and
  // waits, but for a batch of items each time.
  constexpr std::int64_t count = 40 * scan::wakeBatch;
  std::int64_t consumed = 0;
  const std::int64_t before = waitsOfThisThread();
  scan::runInOrder<std::int64_t>(
      count, 1,
      [](std::int64_t k) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(2);
        while (std::chrono::steady_clock::now() < end) {
        }
        return k;
      },
      [&](const std::int64_t&) { ++consumed; });
  const std::int64_t waits = waitsOfThisThread() - before;
  EXPECT_EQ(consumed, count);
  // About one a batch; a wait an item would be count of them.
  EXPECT_LT(waits, count / scan::wakeBatch * 4) << "waits of the consumer";
}

TEST(RunInOrder, WorkersNeverRunMoreThanTheWindowAhead) {
  // The first item is slow: everything after it must wait in the window.
  constexpr std::int64_t count = scan::reorderWindow * 3;
  std::atomic<std::int64_t> consumed{0};
  std::atomic<std::int64_t> furthestAhead{0};
  scan::runInOrder<std::int64_t>(
      count, 4,
      [&](std::int64_t k) {
        if (k == 0) {
          // Until the others have filled the window, however slow they are
          // (a sanitizer's build), or for long enough that they would have.
          const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (furthestAhead.load() < scan::reorderWindow - 1 &&
                 std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
        const std::int64_t ahead = k - consumed.load();
        std::int64_t previous = furthestAhead.load();
        while (ahead > previous && !furthestAhead.compare_exchange_weak(previous, ahead)) {
        }
        return k;
      },
      [&](const std::int64_t&) { ++consumed; });
  EXPECT_EQ(consumed.load(), count);
  EXPECT_EQ(furthestAhead.load(), scan::reorderWindow - 1) << "the whole window, and no more";
}

TEST(RunInOrder, AFailingItemStopsTheRunAndIsThrownToTheCaller) {
  std::int64_t consumed = 0;
  EXPECT_THROW(scan::runInOrder<int>(
                   100000, 4,
                   [](std::int64_t k) -> int {
                     if (k == 1000) {
                       throw std::runtime_error("item 1000");
                     }
                     return 0;
                   },
                   [&](const int&) { ++consumed; }),
               std::runtime_error);
  EXPECT_LE(consumed, 1000);
}

TEST(RunInOrder, NoItemsIsNoWork) {
  bool called = false;
  scan::runInOrder<int>(
      0, 4, [&](std::int64_t) { return called = true, 0; }, [&](const int&) { called = true; });
  EXPECT_FALSE(called);
}

}  // namespace
