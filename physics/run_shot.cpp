#include "physics/run_shot.h"

#include <algorithm>
#include <array>

#include "physics/constants.h"
#include "random/spread.h"

Launch spreadLaunch(std::uint32_t seed, double x, double y, double voltage,
                    const ModelChoice& model) {
  const Vector3d spread = quickBeamSpread({x, y, 0}, beamSpreadSigma, seed);
  return launch(spread.x, spread.y, voltage, model);
}

RunShot runShot(std::uint64_t runSeed, std::int64_t index, double x, double y, double voltage,
                const ModelChoice& model) {
  const std::uint32_t seed = shotSeed(runSeed, index);
  return {seed, spreadLaunch(seed, x, y, voltage, model)};
}

void runShotBlock(std::uint64_t runSeed, std::int64_t first, std::int64_t count, double x, double y,
                  double voltage, const ModelChoice& model, RunShot* shots) {
  constexpr auto batch = static_cast<std::int64_t>(spreadBatch);
  // Every shot of the run leaves at the speed of the voltage: its launch is
  // the aim's, moved to where the spread puts it, worked out once.
  const Launch aimed = ::launch(x, y, voltage, model);
  for (std::int64_t from = 0; from < count; from += batch) {
    const std::int64_t n = std::min(batch, count - from);
    std::array<std::uint32_t, spreadBatch> seeds{};
    std::array<Vector3d, spreadBatch> spreads{};
    for (std::int64_t i = 0; i < n; ++i) {
      seeds[static_cast<std::size_t>(i)] = shotSeed(runSeed, first + from + i);
    }
    quickBeamSpreads({x, y, 0}, beamSpreadSigma, seeds.data(), static_cast<std::size_t>(n),
                     spreads.data());
    for (std::int64_t i = 0; i < n; ++i) {
      const auto s = static_cast<std::size_t>(i);
      Launch launch = aimed;
      launch.position.x = spreads[s].x;
      launch.position.y = spreads[s].y;
      shots[from + i] = {seeds[s], launch};
    }
  }
}
