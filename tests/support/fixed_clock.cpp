// Preloaded into the program by the end-to-end tests: every reading of the
// clock gives the same instant, so that the beam spread, and with it every
// printed coordinate, is fixed. FIXED_CLOCK_NS in the environment (whole
// nanoseconds since the epoch) chooses another instant, for measurements; a
// list of instants separated by commas gives one per reading of the wall
// clock, in turn, the last one for good (so that a test can choose every
// shot's spread seed).

#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {
/// Readings of the clock so far.
unsigned long readings = 0;
}  // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec* time) noexcept {
  if (const char* chosen = getenv("FIXED_CLOCK_NS")) {
    for (unsigned long i = 0; i < readings && strchr(chosen, ',') != nullptr; ++i) {
      chosen = strchr(chosen, ',') + 1;
    }
    // Only the wall clock's readings take turns: the sanitizers' runtime
    // reads the other clocks on its own.
    if (clock == CLOCK_REALTIME) {
      ++readings;
    }
    const unsigned long long nanoseconds = strtoull(chosen, nullptr, 10);
    time->tv_sec = static_cast<time_t>(nanoseconds / 1000000000U);
    time->tv_nsec = static_cast<long>(nanoseconds % 1000000000U);
    return 0;
  }
  time->tv_sec = FIXED_CLOCK_SECONDS;
  time->tv_nsec = FIXED_CLOCK_NANOSECONDS;
  return 0;
}
