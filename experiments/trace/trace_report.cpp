#include "experiments/trace/trace_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "physics/constants.h"
#include "physics/flight.h"
#include "plot/plot.h"
#include "text/number_text.h"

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
  out << fmt::format(FMT_STRING("beam-scan trace: {} shot{} at {:g} V from ({:g}, {:g}) cm, {}\n"),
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
        out << fmt::format(FMT_STRING("shot {} ({}): detected at ({:.4f}, {:.4f}) cm\n"),
                           static_cast<long long>(shot.index), seed.c_str(),
                           p.x * centimetresPerMetre, p.y * centimetresPerMetre);
      } else {
        out << fmt::format(FMT_STRING("shot {} ({}): not detected\n"),
                           static_cast<long long>(shot.index), seed.c_str());
      }
      continue;
    }
    out << fmt::format(FMT_STRING("shot {} ({}): {} steps, {}\n"),
                       static_cast<long long>(shot.index), seed.c_str(),
                       static_cast<long long>(flight.steps), endInWords(flight).c_str());
    const Vector3d& p = flight.position;
    if (flight.end == FlightEnd::crossedDetectorPlane) {
      out << fmt::format(
          FMT_STRING("  landing point: ({:.4f}, {:.4f}) cm, {:.4f} mm past the plane\n"),
          p.x * centimetresPerMetre, p.y * centimetresPerMetre, p.z * millimetresPerMetre);
    } else {
      out << fmt::format(FMT_STRING("  final point: ({:.4f}, {:.4f}, {:.4f}) m\n"), p.x, p.y, p.z);
    }
    out << fmt::format(FMT_STRING("  closest approach: {:.6g} mm flown, {:.6g} mm exact\n"),
                       shot.traced.closestApproach * millimetresPerMetre,
                       shot.exact.closestApproach * millimetresPerMetre);
    std::string there;
    if (!std::isnan(shot.exactDeflectionThere)) {
      there = fmt::format(FMT_STRING(", {:.4f} deg exact there"),
                          shot.exactDeflectionThere * degreesPerRadian);
    }
    out << fmt::format(
        FMT_STRING(
            "  deflection: {:.4f} deg flown (final velocity){}, {:.4f} deg between the exact "
            "orbit's asymptotes\n"),
        shot.flownDeflection * degreesPerRadian, there.c_str(),
        shot.exact.deflection * degreesPerRadian);
    // The law's b is the incoming asymptote's; the launch line, at a finite
    // distance, passes v_inf / u times farther from the charge.
    const double launchLine =
        std::hypot(shot.launch.x - shot.chargeAt.x, shot.launch.y - shot.chargeAt.y);
    out << fmt::format(
        FMT_STRING(
            "  impact parameter: {:.6g} mm of the incoming asymptote (|h|/v\u221e, the law's "
            "b), {:.6g} mm of the launch line; path: {} points\n"),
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
