// The portable engine: 4 lanes of plain doubles, on every target. Its
// registers are the compiler's, and its four independent flights keep the
// divider busier than the scalar flight's one; it is also the lane driver's
// engine wherever no vector engine is built.

#include <cmath>

#include "physics/lane_kernel.h"
#include "physics/lane_state.h"
#include "physics/lanes.h"

namespace {

struct Portable {
  using Vector = double;
  using Mask = bool;
  static constexpr int width = laneShape(LaneEngine::portable).width;

  ELECTRON_BEAM_LANE_FUNCTION static Vector broadcast(double value) { return value; }
  ELECTRON_BEAM_LANE_FUNCTION static Vector load(const double* from) { return *from; }
  ELECTRON_BEAM_LANE_FUNCTION static void store(double* to, Vector v) { *to = v; }
  ELECTRON_BEAM_LANE_FUNCTION static Vector add(Vector a, Vector b) { return a + b; }
  ELECTRON_BEAM_LANE_FUNCTION static Vector subtract(Vector a, Vector b) { return a - b; }
  ELECTRON_BEAM_LANE_FUNCTION static Vector multiply(Vector a, Vector b) { return a * b; }
  ELECTRON_BEAM_LANE_FUNCTION static Vector divide(Vector a, Vector b) { return a / b; }
  ELECTRON_BEAM_LANE_FUNCTION static Vector sqrt(Vector v) { return std::sqrt(v); }
  ELECTRON_BEAM_LANE_FUNCTION static Mask greater(Vector a, Vector b) { return a > b; }
  ELECTRON_BEAM_LANE_FUNCTION static Mask equal(Vector a, Vector b) { return a == b; }
  ELECTRON_BEAM_LANE_FUNCTION static Mask either(Mask a, Mask b) { return a || b; }
  ELECTRON_BEAM_LANE_FUNCTION static Mask both(Mask a, Mask b) { return a && b; }
  ELECTRON_BEAM_LANE_FUNCTION static Mask none() { return false; }
  ELECTRON_BEAM_LANE_FUNCTION static bool any(Mask m) { return m; }
  ELECTRON_BEAM_LANE_FUNCTION static Vector choose(Mask where, Vector chosen, Vector otherwise) {
    return where ? chosen : otherwise;
  }
};

}  // namespace

template <>
const EngineKernels& engineKernels<LaneEngine::portable>() {
  return laneKernels<Portable, LaneEngine::portable>;
}
