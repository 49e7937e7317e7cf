// Work on threads whose results come back in order through a bounded window.

#include "scan/run.h"

#include <gtest/gtest.h>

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

TEST(RunInOrder, WorkersNeverRunMoreThanTheWindowAhead) {
  // The first item is slow: everything after it must wait in the window.
  constexpr std::int64_t count = scan::reorderWindow * 3;
  std::atomic<std::int64_t> consumed{0};
  std::atomic<std::int64_t> furthestAhead{0};
  scan::runInOrder<std::int64_t>(
      count, 4,
      [&](std::int64_t k) {
        if (k == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::int64_t ahead = k - consumed.load();
        std::int64_t previous = furthestAhead.load();
        while (ahead > previous && !furthestAhead.compare_exchange_weak(previous, ahead)) {
        }
        return k;
      },
      [&](const std::int64_t&) { ++consumed; });
  EXPECT_EQ(consumed.load(), count);
  EXPECT_LE(furthestAhead.load(), scan::reorderWindow);
  EXPECT_GT(furthestAhead.load(), scan::reorderWindow / 2) << "the window was used";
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
