#include "run/run.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <thread>

namespace scan {

std::int64_t coreCount() {
  // The CPUs that this process may run on (taskset, cgroups' cpusets), not
  // all the machine's: a set large enough for the kernel's mask is found by
  // doubling.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 22); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) {
      break;
    }
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int result = sched_getaffinity(0, size, set);
    const int allowed = result == 0 ? CPU_COUNT_S(size, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (result == 0) {
      return std::max(1, allowed);
    }
    if (error != EINVAL) {
      break;
    }
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

unsigned workerThreads(std::int64_t requested, std::int64_t items) {
  const std::int64_t limit = std::int64_t{threadsPerCoreLimit} * coreCount();
  return static_cast<unsigned>(std::max<std::int64_t>(1, std::min({requested, items, limit})));
}

}  // namespace scan
