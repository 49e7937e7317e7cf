// The SSE2 engine: 4 registers of 2 lanes, on every x86-64 CPU (four independent
// chains of divisions keep its divider busier than two).

#include "physics/lane_state.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define ELECTRON_BEAM_LANE_TARGET "sse2"
#include "physics/lane_kernel.h"

namespace {

struct Sse2 {
  using Vector = __m128d;
  using Mask = __m128d;
  static constexpr int width = sse2Width;

  ELECTRON_BEAM_LANE_FUNCTION static Vector broadcast(double value) { return _mm_set1_pd(value); }
  ELECTRON_BEAM_LANE_FUNCTION static Vector load(const double* from) { return _mm_load_pd(from); }
  ELECTRON_BEAM_LANE_FUNCTION static void store(double* to, Vector v) { _mm_store_pd(to, v); }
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

[[gnu::target(ELECTRON_BEAM_LANE_TARGET)]] double sse2LaneKernel(LaneState& state, double tick) {
  return flyUntilAttention<Sse2, sse2Lanes / sse2Width, LaneMotion::classical>(state, tick);
}

[[gnu::target(ELECTRON_BEAM_LANE_TARGET)]] double sse2TailKernel(LaneState& state, double tick) {
  return flyUntilAttention<Sse2, 1, LaneMotion::classical>(state, tick);
}

[[gnu::target(ELECTRON_BEAM_LANE_TARGET)]] double sse2RelativisticKernel(LaneState& state,
                                                                         double tick) {
  return flyUntilAttention<Sse2, sse2Lanes / sse2Width, LaneMotion::relativistic>(state, tick);
}

[[gnu::target(ELECTRON_BEAM_LANE_TARGET)]] double sse2RelativisticTailKernel(LaneState& state,
                                                                             double tick) {
  return flyUntilAttention<Sse2, 1, LaneMotion::relativistic>(state, tick);
}

#endif
