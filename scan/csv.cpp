/*
 * Writes shots as CSV text: one header line, then a line per record with its fields in the
 * header's order.
 */
#include "csv.h"

#include <cstdio>

namespace scan {

void writeCsvHeader(std::ostream& out) {
  out << "index,seed,launch_x_m,launch_y_m,hit,landing_x_m,landing_y_m,landing_z_m,steps,end\n";
}

void writeCsvRow(std::ostream& out, const ShotRecord& record) {
  // Seventeen significant digits name every double uniquely.
  char row[320];
  const Vector3d& landing = record.flight.position;
  // The numbers and separators take at most 191 characters, which leaves 128 of the buffer for the
  // end name.
  std::snprintf(row, sizeof row, "%lld,%lu,%.17g,%.17g,%d,%.17g,%.17g,%.17g,%lld,%s\n",
                static_cast<long long>(record.index), static_cast<unsigned long>(record.seed),
                record.launchX, record.launchY, record.hit ? 1 : 0, landing.x, landing.y, landing.z,
                static_cast<long long>(record.flight.steps), flightEndName(record.flight.end));
  out << row;
}

}  // namespace scan
