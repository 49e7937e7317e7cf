#include "outputs/trace_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "beam/constants.h"
#include "beam/flight.h"
#include "outputs/csv.h"
#include "plot/plot.h"

namespace scan {

namespace {

/// How a traced flight ended, in words.
std::string endInWords(const Flight& flight) {
  switch (flight.end) {
    case FlightEnd::crossedDetectorPlane:
      return isOnDetector(flight.position) ? "crossed the detector plane inside the window"
                                           : "crossed the detector plane outside the window";
    case FlightEnd::escaped:
      return "escaped beyond " + std::to_string(static_cast<int>(escapeRadius)) + " m";
    case FlightEnd::budgetSpent:
      return "spent its step budget";
  }
  return "ended";
}

}  // namespace

void writeTraceReport(std::ostream& out, const TraceSettings& settings,
                      const std::vector<TracedShot>& shots) {
  const std::string spread =
      settings.spread ? "seed " + std::to_string(settings.seed) : std::string("without spread");
  out << plot::format("beam-scan trace: %lld shot%s at %g V from (%g, %g) cm, %s\n",
                      static_cast<long long>(shots.size()), shots.size() == 1 ? "" : "s",
                      settings.voltage, settings.x * centimetresPerMetre,
                      settings.y * centimetresPerMetre, spread.c_str());
  if (!settings.model.isClassical()) {
    out << "model: " << modelDescription(settings.model) << '\n';
  }
  for (const TracedShot& shot : shots) {
    const Flight& flight = shot.traced.flight;
    const std::string seed =
        shot.spread ? "spread seed " + std::to_string(shot.seed) : std::string("no spread");
    if (settings.chargeHidden) {
      // Only what the detector shows: where the shot landed, or that it was
      // not detected (see keepWhatAnExperimenterHas).
      if (shot.traced.points.size() > 1) {
        const Vector3d& p = shot.traced.points.back().position;
        out << plot::format("shot %lld (%s): detected at (%.4f, %.4f) cm\n",
                            static_cast<long long>(shot.index), seed.c_str(),
                            p.x * centimetresPerMetre, p.y * centimetresPerMetre);
      } else {
        out << plot::format("shot %lld (%s): not detected\n", static_cast<long long>(shot.index),
                            seed.c_str());
      }
      continue;
    }
    out << plot::format("shot %lld (%s): %lld steps, %s\n", static_cast<long long>(shot.index),
                        seed.c_str(), static_cast<long long>(flight.steps),
                        endInWords(flight).c_str());
    const Vector3d& p = flight.position;
    if (flight.end == FlightEnd::crossedDetectorPlane) {
      out << plot::format("  landing point: (%.4f, %.4f) cm, %.4f mm past the plane\n",
                          p.x * centimetresPerMetre, p.y * centimetresPerMetre,
                          p.z * millimetresPerMetre);
    } else {
      out << plot::format("  final point: (%.4f, %.4f, %.4f) m\n", p.x, p.y, p.z);
    }
    out << plot::format("  closest approach: %.6g mm flown, %.6g mm exact\n",
                        shot.traced.closestApproach * millimetresPerMetre,
                        shot.exact.closestApproach * millimetresPerMetre);
    std::string there;
    if (!std::isnan(shot.exactDeflectionThere)) {
      there = plot::format(", %.4f deg exact there", shot.exactDeflectionThere * degreesPerRadian);
    }
    out << plot::format(
        "  deflection: %.4f deg flown (final velocity)%s, %.4f deg between the exact "
        "orbit's asymptotes\n",
        shot.flownDeflection * degreesPerRadian, there.c_str(),
        shot.exact.deflection * degreesPerRadian);
    // The law's b is the incoming asymptote's; the launch line, at a finite
    // distance, passes v_inf / u times farther from the charge.
    const double launchLine =
        std::hypot(shot.launch.x - shot.chargeAt.x, shot.launch.y - shot.chargeAt.y);
    out << plot::format(
        "  impact parameter: %.6g mm of the incoming asymptote (|h|/v\u221e, the law's "
        "b), %.6g mm of the launch line; path: %zu points\n",
        shot.exact.impactParameter * millimetresPerMetre, launchLine * millimetresPerMetre,
        shot.traced.points.size());
  }
}

void writeTraceCsv(std::ostream& out, const std::vector<TracedShot>& shots) {
  out << "shot,seed,point,step,x_m,y_m,z_m,vx_m_s,vy_m_s,vz_m_s\n";
  // Seventeen significant digits name every double uniquely.
  for (const TracedShot& shot : shots) {
    const std::string seed = shot.spread ? std::to_string(shot.seed) : std::string();
    std::size_t point = 0;
    for (const PathPoint& p : shot.traced.points) {
      // A hidden charge's landing has neither a step nor a velocity: empty.
      const bool landing = shot.chargeHidden && point > 0;
      out << shot.index << ',' << seed << ',' << point << ',';
      if (!landing) {
        out << p.step;
      }
      for (const double value :
           {p.position.x, p.position.y, p.position.z, p.velocity.x, p.velocity.y, p.velocity.z}) {
        out << ',' << (std::isnan(value) ? std::string() : numberText(value));
      }
      out << '\n';
      ++point;
    }
  }
}

}  // namespace scan
