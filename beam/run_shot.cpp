#include "run_shot.h"

#include "constants.h"
#include "spread.h"

RunShot runShot(std::uint64_t runSeed, std::int64_t index, double x, double y, double voltage,
                const ModelChoice& model) {
  const std::uint32_t seed = shotSeed(runSeed, index);
  const Vector3d spread = quickBeamSpread({x, y, 0}, beamSpreadSigma, seed);
  return {seed, launchInModelFrom(model, spread.x, spread.y, voltage)};
}
