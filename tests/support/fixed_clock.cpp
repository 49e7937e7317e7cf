// Preloaded into the program by the end-to-end tests: every reading of the
// clock gives the same instant, so that the beam spread, and with it every
// printed coordinate, is fixed.

#include <time.h>

extern "C" int clock_gettime(clockid_t /*clock*/, struct timespec* time) noexcept {
  time->tv_sec = FIXED_CLOCK_SECONDS;
  time->tv_nsec = FIXED_CLOCK_NANOSECONDS;
  return 0;
}
