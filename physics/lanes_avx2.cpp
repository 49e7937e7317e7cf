// The AVX2 engine: 4 registers of 4 lanes. AVX2 without FMA, which would
// fuse the flight's multiplications and additions.

#include "physics/lane_state.h"
#include "physics/lanes.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define ELECTRON_BEAM_LANE_TARGET "avx2"
#include "physics/lane_kernel.h"

namespace {

struct Avx2 {
  using Vector = __m256d;
  using Mask = __m256d;
  static constexpr int width = laneShape(LaneEngine::avx2).width;

  ELECTRON_BEAM_LANE_FUNCTION static Vector broadcast(double value) {
    return _mm256_set1_pd(value);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Vector load(const double* from) {
    return _mm256_load_pd(from);
  }
  ELECTRON_BEAM_LANE_FUNCTION static void store(double* to, Vector v) { _mm256_store_pd(to, v); }
  ELECTRON_BEAM_LANE_FUNCTION static Vector add(Vector a, Vector b) { return _mm256_add_pd(a, b); }
  ELECTRON_BEAM_LANE_FUNCTION static Vector subtract(Vector a, Vector b) {
    return _mm256_sub_pd(a, b);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Vector multiply(Vector a, Vector b) {
    return _mm256_mul_pd(a, b);
  }
  ELECTRON_BEAM_LANE_FUNCTION static Vector divide(Vector a, Vector b) {
    return _mm256_div_pd(a, b);
  }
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

template <>
const EngineKernels& engineKernels<LaneEngine::avx2>() {
  return laneKernels<Avx2, LaneEngine::avx2>;
}

#endif
