#pragma once

#include <cstdint>
#include <vector>

#include "beam/flight.h"
#include "beam/spread.h"
#include "parallel.h"

// Many shots with the same settings, each with its own reproducible spread.

/// The settings of a run of shots.
struct ScanSettings {
  double voltage = 1000;      ///< V
  double x = 0;               ///< beam position as entered, m
  double y = 0;               ///< m
  std::int64_t count = 1000;  ///< shots
  std::uint64_t seed = 0;     ///< run seed; shot k's spread seed derives from it
};

/// One shot: where it was launched after the spread and what its flight did.
struct ShotRecord {
  std::int64_t index;
  std::uint32_t seed;  ///< the spread's seed, as the console program would take it
  double launchX;      ///< m, after the spread
  double launchY;      ///< m
  bool hit;
  Flight flight;
};

/// Fires one electron exactly as the console program does for the same
/// settings and spread seed: the spread, then the flight with the shot budget.
ShotRecord fireShot(double voltage, double x, double y, std::uint32_t seed, std::int64_t index);

/// Fires all shots of a run on the given number of threads; the records come
/// back in shot order and do not depend on the number of threads.
std::vector<ShotRecord> fireShots(const ScanSettings& settings, unsigned threads,
                                  const ProgressCallback& progress = {});

/// What a run of shots came to, in centimetres.
struct ScanSummary {
  std::int64_t shots = 0;
  std::int64_t hits = 0;
  double meanX = 0;  ///< mean landing point of the hits, cm
  double meanY = 0;
  double sigmaX = 0;  ///< sample standard deviation of the hits, cm
  double sigmaY = 0;
  double covarianceXY = 0;  ///< cm^2
  std::int64_t minSteps = 0;
  std::int64_t medianSteps = 0;
  std::int64_t maxSteps = 0;
};

/// Statistics of a run: hit count, spot of the hits, steps per shot.
ScanSummary summarize(const std::vector<ShotRecord>& records);
