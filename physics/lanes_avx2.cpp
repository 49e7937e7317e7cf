// The AVX2 engine: 4 registers of 4 lanes. AVX2 without FMA, which would
// fuse the flight's multiplications and additions.

#include "physics/lane_state.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define ELECTRON_BEAM_LANE_TARGET "avx2"
#include "physics/lane_kernel.h"

namespace {

struct Avx2 {
  using Vector = __m256d;
  using Mask = __m256d;
  static constexpr int width = avx2Width;

  ELECTRON_BEAM_LANE_FUNCTION static Vector broadcast(double value) {
    return _mm256_set1_pd(value);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Vector load(const double* from) {
    return _mm256_load_pd(from);
  }
  ELECTRON_BEAM_LANE_FUNCTION static void store(double* to, Vector v) { _mm256_store_pd(to, v); }
  ELECTRON_BEAM_LANE_FUNCTION static Vector sqrt(Vector v) { return _mm256_sqrt_pd(v); }
  ELECTRON_BEAM_LANE_FUNCTION static Mask greater(Vector a, Vector b) {
    return _mm256_cmp_pd(a, b, _CMP_GT_OQ);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Mask equal(Vector a, Vector b) {
    return _mm256_cmp_pd(a, b, _CMP_EQ_OQ);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Mask either(Mask a, Mask b) { return _mm256_or_pd(a, b); }
  ELECTRON_BEAM_LANE_FUNCTION static Mask both(Mask a, Mask b) { return _mm256_and_pd(a, b); }
  ELECTRON_BEAM_LANE_FUNCTION static Mask none() { return _mm256_setzero_pd(); }
  ELECTRON_BEAM_LANE_FUNCTION static bool any(Mask m) { return _mm256_movemask_pd(m) != 0; }
  ELECTRON_BEAM_LANE_FUNCTION static Vector choose(Mask where, Vector chosen, Vector otherwise) {
    return _mm256_blendv_pd(otherwise, chosen, where);
  }
};

}  // namespace

[[gnu::target(ELECTRON_BEAM_LANE_TARGET)]] double avx2LaneKernel(LaneState& state, double tick) {
  return flyUntilAttention<Avx2, avx2Lanes / avx2Width, LaneMotion::classical>(state, tick);
}

[[gnu::target(ELECTRON_BEAM_LANE_TARGET)]] double avx2TailKernel(LaneState& state, double tick) {
  return flyUntilAttention<Avx2, 1, LaneMotion::classical>(state, tick);
}

[[gnu::target(ELECTRON_BEAM_LANE_TARGET)]] double avx2RelativisticKernel(LaneState& state,
                                                                         double tick) {
  return flyUntilAttention<Avx2, avx2Lanes / avx2Width, LaneMotion::relativistic>(state, tick);
}

[[gnu::target(ELECTRON_BEAM_LANE_TARGET)]] double avx2RelativisticTailKernel(LaneState& state,
                                                                             double tick) {
  return flyUntilAttention<Avx2, 1, LaneMotion::relativistic>(state, tick);
}

#endif
