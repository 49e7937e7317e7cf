// One shot of the plain-loop flight from the command line, for timing the
// delivered program against it as whole processes:
//   plain_shot X_M Y_M VOLTAGE
// prints the steps and where the flight ended.

#include <cstdio>
#include <cstdlib>

#include "plain_flight.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: plain_shot X_M Y_M VOLTAGE\n", stderr);
    return 2;
  }
  const PlainFlight flight =
      plainFlight(std::strtod(argv[1], nullptr), std::strtod(argv[2], nullptr),
                  std::strtod(argv[3], nullptr), stepBudget);
  std::printf("%lld steps, ended at (%.17g, %.17g, %.17g), %s\n",
              static_cast<long long>(flight.steps), flight.x, flight.y, flight.z,
              flight.crossed ? "crossed" : "did not cross");
  return 0;
}
