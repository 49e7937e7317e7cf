#include "run.h"

#include <array>
#include <cassert>

#include "beam/constants.h"
#include "beam/lanes.h"
#include "options.h"

namespace scan {

namespace {

/// A worker's feed of shots to the lane engine: it claims shots from the
/// window, draws their spread, and hands each finished flight back.
class WindowFeed : public ShotFeed {
 public:
  WindowFeed(const ScanSettings& settings, OrderedWindow<ShotRecord>& window)
      : settings_(settings), window_(window) {}

  bool next(LaneShot& shot) override {
    // Without waiting: a full window ends this pass of the engine, which then
    // lands the shots it holds before the worker waits for room.
    const std::optional<std::int64_t> k = window_.claim(false);
    if (!k) {
      return false;
    }
    const std::uint32_t seed = shotSeed(settings_.seed, *k);
    const Vector3d launch = quickBeamSpread({settings_.x, settings_.y, 0}, beamSpreadSigma, seed);
    pending_.push_back({*k, seed, launch.x, launch.y, false, {}});
    const Launch start = launchFrom(launch.x, launch.y, settings_.voltage);
    shot = {*k, start.position, start.velocity};
    return true;
  }

  void finish(std::int64_t index, const Flight& flight) override {
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      if (pending_[i].index == index) {
        ShotRecord record = pending_[i];
        pending_[i] = pending_.back();
        pending_.pop_back();
        record.flight = flight;
        record.hit = isHit(flight);
        window_.publish(index, record);
        return;
      }
    }
    assert(false && "a flight the feed never handed out");
  }

 private:
  const ScanSettings& settings_;
  OrderedWindow<ShotRecord>& window_;
  std::vector<ShotRecord> pending_;  // in flight: at most the engine's lanes
};

}  // namespace

unsigned fireShots(const ScanSettings& settings, unsigned threads,
                   const std::function<void(const ShotRecord&)>& sink, ProgressBar* progress) {
  if (!settings.model.isClassical()) {
    // The lane engines fly the console's model only: the other models fly
    // one shot at a time through the scalar flight.
    OrderedWindow<ShotRecord> window(settings.count);
    return runWorkers<ShotRecord>(
        window, threads,
        [&] {
          while (const std::optional<std::int64_t> k = window.claim(true)) {
            window.publish(*k, fireShot(settings, *k));
          }
        },
        sink, progress);
  }
  const LaneEngine engine = selectedLaneEngine();
  const std::int64_t lanes = laneCount(engine);
  // Each worker keeps its lanes full only when there are shots for them all.
  const auto filled = static_cast<unsigned>(std::max<std::int64_t>(
      1, std::min<std::int64_t>(threads, (settings.count + lanes - 1) / lanes)));
  OrderedWindow<ShotRecord> window(settings.count);
  return runWorkers<ShotRecord>(
      window, filled,
      [&] {
        WindowFeed feed(settings, window);
        while (window.waitForRoom()) {
          flyShots(feed, stepBudget, engine);
        }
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
