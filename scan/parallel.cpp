#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

void parallelFor(std::int64_t count, unsigned threads,
                 const std::function<void(std::int64_t)>& body, const ProgressCallback& progress) {
  std::atomic<std::int64_t> next{0};
  std::atomic<std::int64_t> done{0};
  const auto work = [&] {
    for (std::int64_t k = next++; k < count; k = next++) {
      body(k);
      ++done;
    }
  };
  std::vector<std::thread> workers;
  const unsigned workerCount = std::max(1U, threads);
  for (unsigned t = 0; t < workerCount; ++t) {
    workers.emplace_back(work);
  }
  if (progress) {
    while (done.load() < count) {
      progress(done.load());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    progress(std::max<std::int64_t>(count, 0));
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
}
