#include "physics/run_shot.h"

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
