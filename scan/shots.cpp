/*
 * Fires electrons whose launch points scatter around one aim point, each scatter drawn from its
 * own seed, and condenses the flights into statistics. A run fills one record per shot in
 * parallel; the summary then reads the finished records, turning landing points from metres to
 * centimetres.
 */
#include "shots.h"

#include <algorithm>
#include <cmath>

#include "beam/constants.h"
#include "beam/spread.h"

ShotRecord fireShot(double voltage, double x, double y, std::uint32_t seed, std::int64_t index) {
  const Vector3d launch = applyBeamSpread({x, y, 0}, beamSpreadSigma, seed);
  const Flight flight = launchElectron(launch.x, launch.y, voltage, stepBudget);
  return {index, seed, launch.x, launch.y, isHit(flight), flight};
}

std::vector<ShotRecord> fireShots(const ScanSettings& settings, unsigned threads,
                                  const ProgressCallback& progress) {
  // All slots exist before the first thread starts, so the vector is not reallocated while they
  // write; a negative count gives an empty vector.
  std::vector<ShotRecord> records(
      static_cast<std::size_t>(std::max<std::int64_t>(settings.count, 0)));
  parallelFor(
      settings.count, threads,
      [&](std::int64_t k) {
        // Shot k writes slot k alone, so no lock is needed, and its seed depends only on the run
        // seed and k.
        records[static_cast<std::size_t>(k)] =
            fireShot(settings.voltage, settings.x, settings.y, shotSeed(settings.seed, k), k);
      },
      progress);
  return records;
}

ScanSummary summarize(const std::vector<ShotRecord>& records) {
  ScanSummary summary;
  summary.shots = static_cast<std::int64_t>(records.size());
  if (records.empty()) {
    return summary;
  }
  double sumX = 0;
  double sumY = 0;
  for (const ShotRecord& record : records) {
    if (record.hit) {
      ++summary.hits;
      sumX += record.flight.position.x * 100;
      sumY += record.flight.position.y * 100;
    }
  }
  if (summary.hits > 0) {
    summary.meanX = sumX / static_cast<double>(summary.hits);
    summary.meanY = sumY / static_cast<double>(summary.hits);
  }
  // Dividing by hits - 1 needs two hits; a single hit leaves the deviations and the covariance at
  // 0.
  if (summary.hits > 1) {
    double xx = 0;
    double yy = 0;
    double xy = 0;
    for (const ShotRecord& record : records) {
      if (record.hit) {
        const double dx = record.flight.position.x * 100 - summary.meanX;
        const double dy = record.flight.position.y * 100 - summary.meanY;
        xx += dx * dx;
        yy += dy * dy;
        xy += dx * dy;
      }
    }
    const double n = static_cast<double>(summary.hits - 1);
    summary.sigmaX = std::sqrt(xx / n);
    summary.sigmaY = std::sqrt(yy / n);
    summary.covarianceXY = xy / n;
  }
  std::vector<std::int64_t> steps;
  steps.reserve(records.size());
  for (const ShotRecord& record : records) {
    steps.push_back(record.flight.steps);
  }
  std::sort(steps.begin(), steps.end());
  summary.minSteps = steps.front();
  summary.maxSteps = steps.back();
  // For an even number of shots this is the lower of the middle two: of 4 sorted counts, index 1.
  summary.medianSteps = steps[(steps.size() - 1) / 2];
  return summary;
}
