#include "experiments/sweep/sweep_csv.h"

#include <cmath>

#include "text/number_text.h"

namespace scan {

void writeSweepCsv(std::ostream& out, const std::vector<SweepPoint>& points) {
  out << "voltage_V,hit,end,steps,sim_x_m,sim_y_m,sim_z_m,exact_crosses,exact_x_m,exact_y_m,"
         "exact_at_sim_z_x_m,exact_at_sim_z_y_m,difference_x_um,difference_y_um,"
         "difference_at_z0_x_um,difference_at_z0_y_um\n";
  const double nan = std::nan("");
  for (const SweepPoint& point : points) {
    const Vector3d& sim = point.flight.position;
    const bool compared = point.compared();
    out << numberText(point.voltage) << ',' << (isHit(point.flight) ? 1 : 0) << ','
        << flightEndName(point.flight.end) << ',' << point.flight.steps;
    for (const double value : {sim.x, sim.y, sim.z}) {
      out << ',' << numberText(value);
    }
    out << ',' << (point.exact.crosses ? 1 : 0);
    for (const double value :
         {point.exact.crosses ? point.exact.position.x : nan,
          point.exact.crosses ? point.exact.position.y : nan,
          compared ? point.exactAtSteps.position.x : nan,
          compared ? point.exactAtSteps.position.y : nan, point.differenceX(), point.differenceY(),
          point.planeDifferenceX(), point.planeDifferenceY()}) {
      out << ',' << numberText(value);
    }
    out << '\n';
  }
}

}  // namespace scan
