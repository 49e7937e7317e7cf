#pragma once

#include <cstdint>
#include <functional>

/// Called now and then with the number of items done so far.
using ProgressCallback = std::function<void(std::int64_t done)>;

/// Runs body(k) for k = 0 .. count - 1 on a pool of threads, each taking the
/// next index as it finishes one; reports progress from the calling thread.
/// Bodies that write only their own slot of a result give results in order,
/// whatever the number of threads.
void parallelFor(std::int64_t count, unsigned threads,
                 const std::function<void(std::int64_t)>& body,
                 const ProgressCallback& progress = {});
