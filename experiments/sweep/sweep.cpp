#include "experiments/sweep/sweep.h"

#include <algorithm>
#include <cmath>

#include "physics/constants.h"
#include "run/progress.h"
#include "run/run.h"

namespace scan {

namespace {

double micrometres(double simulated, double exact, bool known) {
  return known ? (simulated - exact) * micrometresPerMetre : std::nan("");
}

}  // namespace

double SweepPoint::differenceX() const {
  return micrometres(flight.position.x, exactAtSteps.position.x, compared());
}
double SweepPoint::differenceY() const {
  return micrometres(flight.position.y, exactAtSteps.position.y, compared());
}
double SweepPoint::planeDifferenceX() const {
  return micrometres(flight.position.x, exact.position.x, crossed() && exact.crosses);
}
double SweepPoint::planeDifferenceY() const {
  return micrometres(flight.position.y, exact.position.y, crossed() && exact.crosses);
}

std::vector<double> sweepVoltages(const SweepSettings& settings) {
  std::vector<double> voltages;
  const int count = std::max(1, settings.count);
  for (int i = 0; i < count; ++i) {
    const double t = count == 1 ? 0 : static_cast<double>(i) / (count - 1);
    double voltage = settings.logarithmic ? settings.from * std::pow(settings.to / settings.from, t)
                                          : settings.from + (settings.to - settings.from) * t;
    if (i == count - 1 && count > 1) {
      voltage = settings.to;  // exactly, whatever the rounding above
    }
    voltages.push_back(voltage);
  }
  return voltages;
}

std::vector<SweepPoint> sweep(const SweepSettings& settings, unsigned threads,
                              ProgressBar* progress) {
  const std::vector<double> voltages = sweepVoltages(settings);
  std::vector<SweepPoint> points;
  points.reserve(voltages.size());
  const auto count = static_cast<std::int64_t>(voltages.size());
  const auto keep = [&](const SweepPoint& point) { points.push_back(point); };
  // The exact orbit through the launch, at z = 0 and where the flight stopped.
  const auto compare = [&](SweepPoint& point, const Flight& flight) {
    const Launch launch = ::launch(settings.x, settings.y, point.voltage);
    const double stopZ = flight.end == FlightEnd::crossedDetectorPlane ? flight.position.z : 0;
    point.flight = flight;
    point.exact = exactCrossing(launch.position, launch.velocity, 0, settings.charge);
    point.exactAtSteps = exactCrossing(launch.position, launch.velocity, stopZ, settings.charge);
  };
  flyInOrder<SweepPoint>(
      count, threads,
      [&](std::int64_t first, std::int64_t n, Launch* launches, SweepPoint* started) {
        for (std::int64_t i = 0; i < n; ++i) {
          const double voltage = voltages[static_cast<std::size_t>(first + i)];
          launches[i] = launch(settings.x, settings.y, voltage, settings.model);
          started[i] = SweepPoint{voltage, {}, {}, {}};
        }
      },
      compare, keep, progress, settings.model, settings.charge);
  return points;
}

ModelSweeps sweepModels(const SweepSettings& settings, unsigned threads,
                        const std::vector<SweepPoint>* known) {
  const auto flown = [&](bool landOnPlane, bool relativistic, const char* items) {
    SweepSettings each = settings;
    each.model = ModelChoice{landOnPlane, relativistic};
    if (known != nullptr && each.model.landOnPlane == settings.model.landOnPlane &&
        each.model.relativistic == settings.model.relativistic) {
      return *known;
    }
    ProgressBar bar(each.count, items);
    return sweep(each, threads, &bar);
  };
  ModelSweeps sweeps;
  sweeps.console = flown(false, false, "voltages, the console's model");
  sweeps.landed = flown(true, false, "voltages, landing on the plane");
  sweeps.relativisticLanded = flown(true, true, "voltages, relativistic and landing");
  return sweeps;
}

LargestDifference largestDifference(const std::vector<SweepPoint>& points) {
  LargestDifference largest;
  for (const SweepPoint& point : points) {
    if (!point.compared()) {
      continue;
    }
    const double d = std::hypot(point.differenceX(), point.differenceY());
    if (!largest.any || d > largest.micrometres) {
      largest = {true, d, point.voltage};
    }
  }
  return largest;
}

}  // namespace scan
