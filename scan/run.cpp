#include "run.h"

#include "beam/constants.h"
#include "options.h"

namespace scan {

unsigned fireShots(const ScanSettings& settings, unsigned threads,
                   const std::function<void(const ShotRecord&)>& sink, ProgressBar* progress) {
  if (!settings.model.isClassical()) {
    // The lane engines fly the console's model only: the other models fly
    // one shot at a time through the scalar flight.
    return runInOrder<ShotRecord>(
        settings.count, threads, [&](std::int64_t k) { return fireShot(settings, k); }, sink,
        progress);
  }
  return flyInOrder<ShotRecord>(
      settings.count, threads,
      [&](std::int64_t k) {
        const std::uint32_t seed = shotSeed(settings.seed, k);
        const Vector3d launch = quickBeamSpread({settings.x, settings.y, 0}, beamSpreadSigma, seed);
        return std::make_pair(launchFrom(launch.x, launch.y, settings.voltage),
                              ShotRecord{k, seed, launch.x, launch.y, false, {}});
      },
      [](ShotRecord& record, const Flight& flight) {
        record.flight = flight;
        record.hit = isHit(flight);
      },
      sink, progress);
}

RunTiming runShots(const ScanSettings& settings, std::int64_t threads,
                   const std::function<void(const ShotRecord&)>& sink) {
  const auto start = std::chrono::steady_clock::now();
  ProgressBar bar(settings.count, "shots");
  const unsigned started = fireShots(settings, workerThreads(threads, settings.count), sink, &bar);
  return {started, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

}  // namespace scan
