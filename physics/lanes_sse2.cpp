// The SSE2 engine: 4 registers of 2 lanes, on every x86-64 CPU.

#include "physics/lane_state.h"
#include "physics/lanes.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define ELECTRON_BEAM_LANE_TARGET "sse2"
#include "physics/lane_kernel.h"

namespace {

struct Sse2 {
  using Vector = __m128d;
  using Mask = __m128d;
  static constexpr int width = laneShape(LaneEngine::sse2).width;

  ELECTRON_BEAM_LANE_FUNCTION static Vector broadcast(double value) { return _mm_set1_pd(value); }
  ELECTRON_BEAM_LANE_FUNCTION static Vector load(const double* from) { return _mm_load_pd(from); }
  ELECTRON_BEAM_LANE_FUNCTION static void store(double* to, Vector v) { _mm_store_pd(to, v); }
  ELECTRON_BEAM_LANE_FUNCTION static Vector add(Vector a, Vector b) { return _mm_add_pd(a, b); }
  ELECTRON_BEAM_LANE_FUNCTION static Vector subtract(Vector a, Vector b) {
    return _mm_sub_pd(a, b);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Vector multiply(Vector a, Vector b) {
    return _mm_mul_pd(a, b);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Vector divide(Vector a, Vector b) { return _mm_div_pd(a, b); }
  ELECTRON_BEAM_LANE_FUNCTION static Vector sqrt(Vector v) { return _mm_sqrt_pd(v); }
  ELECTRON_BEAM_LANE_FUNCTION static Mask greater(Vector a, Vector b) { return _mm_cmpgt_pd(a, b); }
  ELECTRON_BEAM_LANE_FUNCTION static Mask equal(Vector a, Vector b) { return _mm_cmpeq_pd(a, b); }
  ELECTRON_BEAM_LANE_FUNCTION static Mask either(Mask a, Mask b) { return _mm_or_pd(a, b); }
  ELECTRON_BEAM_LANE_FUNCTION static Mask both(Mask a, Mask b) { return _mm_and_pd(a, b); }
  ELECTRON_BEAM_LANE_FUNCTION static Mask none() { return _mm_setzero_pd(); }
  ELECTRON_BEAM_LANE_FUNCTION static bool any(Mask m) { return _mm_movemask_pd(m) != 0; }
  ELECTRON_BEAM_LANE_FUNCTION static Vector choose(Mask where, Vector chosen, Vector otherwise) {
    return _mm_or_pd(_mm_and_pd(where, chosen), _mm_andnot_pd(where, otherwise));
  }
};

}  // namespace

template <>
const EngineKernels& engineKernels<LaneEngine::sse2>() {
  return laneKernels<Sse2, LaneEngine::sse2>;
}

#endif
