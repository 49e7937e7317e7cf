#pragma once

#include <vector>

#include "physics/flight.h"
#include "physics/models.h"
#include "physics/orbit.h"
#include "plot/units.h"
#include "run/progress.h"

// One electron per voltage over a range, without spread: the simulated
// landing point beside the exact orbit's.

namespace scan {

/// The most voltages one sweep fires.
inline constexpr std::int64_t maxSweepVoltages = 100000;

/// The settings of a voltage sweep.
struct SweepSettings {
  double x = 0;  ///< beam position, m
  double y = 0;
  double from = 1;  ///< V
  double to = 10000;
  int count = 50;  ///< voltages; 1 fires from alone
  bool logarithmic = true;
  ModelChoice model;   ///< the flight's model; the exact orbit is the classical one
  FieldCharge charge;  ///< the field charge; by default the console's
};

/// One voltage of a sweep.
struct SweepPoint {
  double voltage;
  Flight flight;               ///< the integrated flight
  OrbitCrossing exact;         ///< the exact orbit at the detector plane z = 0
  OrbitCrossing exactAtSteps;  ///< the exact orbit at the z where the flight crossed

  /// True when the flight crossed the detector plane.
  bool crossed() const { return flight.end == FlightEnd::crossedDetectorPlane; }
  /// True when the flight crossed and the exact orbit reaches the flight's z.
  bool compared() const { return crossed() && exactAtSteps.crosses; }
  /// Simulated minus exact at the z where the flight crossed (um): the
  /// integrator's own error; NaN unless compared.
  double differenceX() const;
  double differenceY() const;
  /// Simulated minus exact at z = 0 (um): the error plus the crossing
  /// step's overshoot of the plane; NaN unless both crossed.
  double planeDifferenceX() const;
  double planeDifferenceY() const;
};

/// The voltages of a sweep: from, to and count - 2 between, evenly spaced in
/// their logarithm or linearly; from alone when count is 1.
std::vector<double> sweepVoltages(const SweepSettings& settings);

/// Fires one electron per voltage (without spread) and finds the exact orbit.
std::vector<SweepPoint> sweep(const SweepSettings& settings, unsigned threads,
                              ProgressBar* progress = nullptr);

/// The same voltages flown in the three models that the models' picture
/// compares.
struct ModelSweeps {
  std::vector<SweepPoint> console;             ///< the console's model: the crossing step's end
  std::vector<SweepPoint> landed;              ///< classical, landing on the plane
  std::vector<SweepPoint> relativisticLanded;  ///< relativistic, landing on the plane
};

/// Flies the sweep's voltages in each of the three models, each sweep with a
/// progress bar on a terminal; known, if given, is the sweep already flown in
/// settings.model, which is not flown again.
ModelSweeps sweepModels(const SweepSettings& settings, unsigned threads,
                        const std::vector<SweepPoint>* known = nullptr);

/// The largest difference (um) from the exact orbit at the flight's z, as the
/// length of the difference vector, and the voltage where it occurs.
struct LargestDifference {
  bool any = false;  ///< false when no voltage could be compared
  double micrometres = 0;
  double voltage = 0;
};

/// The largest of the points' differences at the flight's z.
LargestDifference largestDifference(const std::vector<SweepPoint>& points);

}  // namespace scan
