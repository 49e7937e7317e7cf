// beam-scan's shared option rules.

#include "cli/options.h"

#include <gtest/gtest.h>

namespace {

TEST(WorkerThreads, NoMoreThanTheWorkNorAFewPerCore) {
  const std::int64_t cores = scan::coreCount();
  EXPECT_EQ(scan::workerThreads(4096, 5), 5U);
  EXPECT_EQ(scan::workerThreads(3, 1000), 3U);
  EXPECT_EQ(scan::workerThreads(4096, 1000000),
            static_cast<unsigned>(scan::threadsPerCoreLimit * cores));
  EXPECT_EQ(scan::workerThreads(8, 0), 1U);
}

}  // namespace
