// The AVX-512 engine: 2 registers of 8 lanes, its comparisons into mask
// registers. FMA, which these instruction sets include, stays unused because
// every target compiles with -ffp-contract=off (a test checks the code).

#include "physics/lane_state.h"
#include "physics/lanes.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define ELECTRON_BEAM_LANE_TARGET "avx512f,avx512dq,avx512vl"
#include "physics/lane_kernel.h"

namespace {

struct Avx512 {
  using Vector = __m512d;
  using Mask = __mmask8;
  static constexpr int width = laneShape(LaneEngine::avx512).width;

  ELECTRON_BEAM_LANE_FUNCTION static Vector broadcast(double value) {
    return _mm512_set1_pd(value);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Vector load(const double* from) {
    return _mm512_load_pd(from);
  }
  ELECTRON_BEAM_LANE_FUNCTION static void store(double* to, Vector v) { _mm512_store_pd(to, v); }
  ELECTRON_BEAM_LANE_FUNCTION static Vector add(Vector a, Vector b) { return _mm512_add_pd(a, b); }
  ELECTRON_BEAM_LANE_FUNCTION static Vector subtract(Vector a, Vector b) {
    return _mm512_sub_pd(a, b);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Vector multiply(Vector a, Vector b) {
    return _mm512_mul_pd(a, b);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Vector divide(Vector a, Vector b) {
    return _mm512_div_pd(a, b);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Vector sqrt(Vector v) { return _mm512_sqrt_pd(v); }
  ELECTRON_BEAM_LANE_FUNCTION static Mask greater(Vector a, Vector b) {
    return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Mask equal(Vector a, Vector b) {
    return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Mask either(Mask a, Mask b) { return _kor_mask8(a, b); }
  ELECTRON_BEAM_LANE_FUNCTION static Mask both(Mask a, Mask b) { return _kand_mask8(a, b); }
  ELECTRON_BEAM_LANE_FUNCTION static Mask none() { return 0; }
  ELECTRON_BEAM_LANE_FUNCTION static bool any(Mask m) { return m != 0; }
  ELECTRON_BEAM_LANE_FUNCTION static Vector choose(Mask where, Vector chosen, Vector otherwise) {
    return _mm512_mask_blend_pd(where, otherwise, chosen);
  }
};

}  // namespace

template <>
const EngineKernels& engineKernels<LaneEngine::avx512>() {
  return laneKernels<Avx512, LaneEngine::avx512>;
}

#endif
