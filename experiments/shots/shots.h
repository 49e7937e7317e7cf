#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "physics/beam_settings.h"
#include "physics/flight.h"
#include "physics/models.h"
#include "random/spread.h"
#include "run/progress.h"

// Many shots with the same settings, each with its own reproducible spread.

namespace scan {

/// The most shots of one run: a run of this many takes hours, not memory.
inline constexpr std::int64_t maxShots = 100000000;

/// The settings of a run of shots.
struct ScanSettings : BeamSettings {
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

/// Shot index of a run: its launch from the run's seed and aim, flown with
/// the run's model and field charge.
ShotRecord fireShot(const ScanSettings& settings, std::int64_t index);

/// What a run of shots came to, in centimetres.
struct ScanSummary {
  std::int64_t shots = 0;
  std::int64_t hits = 0;
  double meanX = 0;  ///< mean landing point of the hits, cm
  double meanY = 0;
  double sigmaX = 0;  ///< sample standard deviation of the hits, cm
  double sigmaY = 0;
  double covarianceXY = 0;  ///< sample covariance of the hits, cm^2
  std::int64_t minSteps = 0;
  std::int64_t medianSteps = 0;  ///< the lower median
  std::int64_t maxSteps = 0;
};

/// How often each step count occurred, in memory bounded by the largest
/// count rather than by the number of shots: blocks of counters, made on
/// first use.
class StepHistogram {
 public:
  /// Counts one flight of steps steps.
  void add(std::int64_t steps);
  /// Flights counted.
  std::int64_t total() const { return total_; }
  /// The k-th smallest step count counted (k from 0), exactly.
  std::int64_t nth(std::int64_t k) const;

 private:
  static constexpr std::int64_t blockSize = 4096;
  std::vector<std::unique_ptr<std::array<std::uint32_t, blockSize>>> blocks_;
  std::int64_t total_ = 0;
};

/// The summary's statistics as running sums, shot by shot: Welford's method
/// for the mean, spread and covariance of the hits, and the exact median of
/// the steps from their histogram.
class ShotStatistics {
 public:
  /// Adds one shot.
  void add(const ShotRecord& record);
  /// The statistics of the shots added so far.
  ScanSummary summary() const;

 private:
  std::int64_t shots_ = 0;
  std::int64_t hits_ = 0;
  double meanX_ = 0;  // cm
  double meanY_ = 0;
  double sumXX_ = 0;  // sums of products of deviations from the mean, cm^2
  double sumYY_ = 0;
  double sumXY_ = 0;
  std::int64_t minSteps_ = 0;
  std::int64_t maxSteps_ = 0;
  StepHistogram steps_;
};

/// Fires the shots of a run on threads workers and hands each record to sink
/// in shot order. The flights go through the lane engine (the fastest this
/// CPU has, or the one ELECTRON_BEAM_ENGINE names), with no more workers than
/// the shots fill; the records depend on neither the threads nor the engine.
/// Each shot is fireShot(settings, k), bit for bit. Returns the number of
/// workers it started.
unsigned fireShots(const ScanSettings& settings, unsigned threads,
                   const std::function<void(const ShotRecord&)>& sink,
                   ProgressBar* progress = nullptr);

/// How a run of shots went.
struct RunTiming {
  unsigned threads;  ///< workers started
  double seconds;    ///< from the first shot fired to the last one handed on
};

/// fireShots for a command: as many workers as asked for (within
/// workerThreads' limits), a progress bar on a terminal, and the run timed.
RunTiming runShots(const ScanSettings& settings, std::int64_t threads,
                   const std::function<void(const ShotRecord&)>& sink);

}  // namespace scan
