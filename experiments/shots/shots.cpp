#include "experiments/shots/shots.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <cmath>

#include "physics/constants.h"
#include "physics/run_shot.h"
#include "run/run.h"

namespace scan {

ShotRecord fireShot(const ScanSettings& settings, std::int64_t index) {
  const RunShot shot =
      runShot(settings.seed, index, settings.x, settings.y, settings.voltage, settings.model);
  const Flight flight = fly(shot.launch, {settings.model, settings.charge});
  return {index, shot.seed, shot.launch.position.x, shot.launch.position.y, isHit(flight), flight};
}

void StepHistogram::add(std::int64_t steps) {
  assert(steps >= 0);
  const auto block = static_cast<std::size_t>(steps / blockSize);
  if (block >= blocks_.size()) {
    blocks_.resize(block + 1);
  }
  if (!blocks_[block]) {
    blocks_[block] = std::make_unique<std::array<std::uint32_t, blockSize>>();
    blocks_[block]->fill(0);
  }
  ++(*blocks_[block])[static_cast<std::size_t>(steps % blockSize)];
  ++total_;
}

std::int64_t StepHistogram::nth(std::int64_t k) const {
  std::int64_t seen = 0;
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    if (!blocks_[b]) {
      continue;
    }
    for (std::size_t i = 0; i < blockSize; ++i) {
      seen += (*blocks_[b])[i];
      if (seen > k) {
        return static_cast<std::int64_t>(b) * blockSize + static_cast<std::int64_t>(i);
      }
    }
  }
  return 0;
}

void ShotStatistics::add(const ShotRecord& record) {
  const std::int64_t steps = record.flight.steps;
  minSteps_ = shots_ == 0 ? steps : std::min(minSteps_, steps);
  maxSteps_ = shots_ == 0 ? steps : std::max(maxSteps_, steps);
  ++shots_;
  steps_.add(steps);
  if (!record.hit) {
    return;
  }
  ++hits_;
  const double x = record.flight.position.x * centimetresPerMetre;
  const double y = record.flight.position.y * centimetresPerMetre;
  const double n = static_cast<double>(hits_);
  const double dx = x - meanX_;
  const double dy = y - meanY_;
  meanX_ += dx / n;
  meanY_ += dy / n;
  sumXX_ += dx * (x - meanX_);
  sumYY_ += dy * (y - meanY_);
  sumXY_ += dx * (y - meanY_);
}

ScanSummary ShotStatistics::summary() const {
  ScanSummary summary;
  summary.shots = shots_;
  summary.hits = hits_;
  summary.meanX = meanX_;
  summary.meanY = meanY_;
  if (hits_ > 1) {
    const double n = static_cast<double>(hits_ - 1);
    summary.sigmaX = std::sqrt(sumXX_ / n);
    summary.sigmaY = std::sqrt(sumYY_ / n);
    summary.covarianceXY = sumXY_ / n;
  }
  if (shots_ > 0) {
    summary.minSteps = minSteps_;
    summary.maxSteps = maxSteps_;
    summary.medianSteps = steps_.nth((shots_ - 1) / 2);
  }
  return summary;
}

unsigned fireShots(const ScanSettings& settings, unsigned threads,
                   const std::function<void(const ShotRecord&)>& sink, ProgressBar* progress) {
  return flyInOrder<ShotRecord>(
      settings.count, threads,
      [&](std::int64_t first, std::int64_t count, Launch* launches, ShotRecord* records) {
        std::array<RunShot, claimBlock> shots;
        assert(count <= claimBlock);
        runShotBlock(settings.seed, first, count, settings.x, settings.y, settings.voltage,
                     settings.model, shots.data());
        for (std::int64_t i = 0; i < count; ++i) {
          const RunShot& shot = shots[static_cast<std::size_t>(i)];
          launches[i] = shot.launch;
          // Field by field: the flight and the hit are the landing's to set.
          ShotRecord& record = records[i];
          record.index = first + i;
          record.seed = shot.seed;
          record.launchX = shot.launch.position.x;
          record.launchY = shot.launch.position.y;
        }
      },
      [](ShotRecord& record, const Flight& flight) {
        record.flight = flight;
        record.hit = isHit(flight);
      },
      sink, progress, settings.model, settings.charge);
}

RunTiming runShots(const ScanSettings& settings, std::int64_t threads,
                   const std::function<void(const ShotRecord&)>& sink) {
  const auto start = std::chrono::steady_clock::now();
  ProgressBar bar(settings.count, "shots");
  const unsigned started = fireShots(settings, workerThreads(threads, settings.count), sink, &bar);
  return {started, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

}  // namespace scan
