#include "run.h"

#include "beam/constants.h"
#include "beam/run_shot.h"
#include "options.h"

namespace scan {

unsigned fireShots(const ScanSettings& settings, unsigned threads,
                   const std::function<void(const ShotRecord&)>& sink, ProgressBar* progress) {
  return flyInOrder<ShotRecord>(
      settings.count, threads,
      [&](std::int64_t k) {
        const RunShot shot =
            runShot(settings.seed, k, settings.x, settings.y, settings.voltage, settings.model);
        return std::make_pair(
            shot.launch,
            ShotRecord{k, shot.seed, shot.launch.position.x, shot.launch.position.y, false, {}});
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
