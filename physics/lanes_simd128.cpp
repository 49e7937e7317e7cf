// The WebAssembly engine: 4 registers of 2 lanes of simd128, for the page.
// A browser validates a WebAssembly module whole, and one without SIMD refuses
// any module that holds a SIMD instruction; so this file alone is compiled
// with -msimd128, into a small module of its own (physics/CMakeLists.txt)
// that shares the page's memory and exports its kernels by name. The page
// loads it where the browser validates it and offers its kernels to the
// page's module (offerSimd128Kernels), whose own instructions are scalar.
// WebAssembly has no fused multiply-add in simd128 either.

#include "physics/lane_state.h"
#include "physics/lanes.h"

#if defined(__wasm_simd128__)

#include <wasm_simd128.h>

#include "physics/lane_kernel.h"

namespace {

struct Simd128 {
  using Vector = v128_t;
  using Mask = v128_t;
  static constexpr int width = laneShape(LaneEngine::simd128).width;

  ELECTRON_BEAM_LANE_FUNCTION static Vector broadcast(double value) {
    return wasm_f64x2_splat(value);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Vector load(const double* from) {
    return wasm_v128_load(from);
  }
  ELECTRON_BEAM_LANE_FUNCTION static void store(double* to, Vector v) { wasm_v128_store(to, v); }
  ELECTRON_BEAM_LANE_FUNCTION static Vector add(Vector a, Vector b) { return wasm_f64x2_add(a, b); }
  ELECTRON_BEAM_LANE_FUNCTION static Vector subtract(Vector a, Vector b) {
    return wasm_f64x2_sub(a, b);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Vector multiply(Vector a, Vector b) {
    return wasm_f64x2_mul(a, b);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Vector divide(Vector a, Vector b) {
    return wasm_f64x2_div(a, b);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Vector sqrt(Vector v) { return wasm_f64x2_sqrt(v); }
  ELECTRON_BEAM_LANE_FUNCTION static Mask greater(Vector a, Vector b) {
    return wasm_f64x2_gt(a, b);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Mask equal(Vector a, Vector b) { return wasm_f64x2_eq(a, b); }
  ELECTRON_BEAM_LANE_FUNCTION static Mask either(Mask a, Mask b) { return wasm_v128_or(a, b); }
  ELECTRON_BEAM_LANE_FUNCTION static Mask both(Mask a, Mask b) { return wasm_v128_and(a, b); }
  ELECTRON_BEAM_LANE_FUNCTION static Mask none() { return wasm_i64x2_splat(0); }
  ELECTRON_BEAM_LANE_FUNCTION static bool any(Mask m) { return wasm_v128_any_true(m); }
  ELECTRON_BEAM_LANE_FUNCTION static Vector choose(Mask where, Vector chosen, Vector otherwise) {
    return wasm_v128_bitselect(chosen, otherwise, where);
  }
};

}  // namespace

template <>
const EngineKernels& engineKernels<LaneEngine::simd128>() {
  return laneKernels<Simd128, LaneEngine::simd128>;
}

namespace {

constexpr int simd128Registers = laneShape(LaneEngine::simd128).registers;

}  // namespace

// The kernels as the module's exports: the page puts them into its module's
// table of functions, where the driver calls them as it calls any engine's.
// A kernel takes the state's address in the shared memory and the tick.

/// The kernel of Newton's motion over every lane.
extern "C" [[clang::export_name("classicalAll")]] double classicalAll(LaneState* state,
                                                                      double tick) {
  return laneKernel<Simd128, simd128Registers, ClassicalMotion>(*state, tick);
}

/// The kernel of Newton's motion over the first register.
extern "C" [[clang::export_name("classicalTail")]] double classicalTail(LaneState* state,
                                                                        double tick) {
  return laneKernel<Simd128, 1, ClassicalMotion>(*state, tick);
}

/// The kernel of relativistic motion over every lane.
extern "C" [[clang::export_name("relativisticAll")]] double relativisticAll(LaneState* state,
                                                                            double tick) {
  return laneKernel<Simd128, simd128Registers, RelativisticMotion>(*state, tick);
}

/// The kernel of relativistic motion over the first register.
extern "C" [[clang::export_name("relativisticTail")]] double relativisticTail(LaneState* state,
                                                                              double tick) {
  return laneKernel<Simd128, 1, RelativisticMotion>(*state, tick);
}

#endif
