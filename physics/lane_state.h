#pragma once

#include <array>

#include "physics/flight.h"
#include "physics/lanes.h"
#include "physics/models.h"

// The state that the lane engines share with their driver (physics/lanes.cpp):
// structure of arrays, one slot per lane; and the table of each engine's
// kernels, which its own file makes from physics/lane_kernel.h's template.

/// The flights of up to maxLanes lanes between two calls of a kernel.
struct LaneState {
  static constexpr int maxLanes = 16;
  using Column = std::array<double, maxLanes>;

  alignas(64) Column relX{};  ///< position relative to the field charge (m)
  alignas(64) Column relY{};
  alignas(64) Column relZ{};
  alignas(64) Column velX{};  ///< velocity (m/s)
  alignas(64) Column velY{};
  alignas(64) Column velZ{};
  alignas(64) Column momX{};  ///< momentum per unit rest mass, relativistic motion only (m/s)
  alignas(64) Column momY{};
  alignas(64) Column momZ{};
  alignas(64) Column posX{};  ///< absolute position after the last step (m)
  alignas(64) Column posY{};
  alignas(64) Column posZ{};
  alignas(64) Column fieldR2{};      ///< |rel|^2 where the last step took its first field
  alignas(64) Column predictedR2{};  ///< |rel|^2 where it took its second field
  alignas(64) Column deadline{};     ///< tick at which the lane needs its driver again
  alignas(64) Column active{};       ///< 1 for a lane in flight, 0 for an idle one
  double chargeX = 0;                ///< the field charge's position (m), the same for every lane
  double chargeY = 0;
  double chargeZ = 0;
  double charge = 0;  ///< the field charge (C)
};

/// Steps every lane of state from tick on, until after the first step that
/// leaves a lane in need of its driver: an active lane crossed the detector
/// plane, went beyond the escape radius or divided by zero, or a lane reached
/// its deadline. Returns the tick after that step, with state holding the
/// lanes after it. Each kernel may run only on a CPU that supports it.
using LaneKernel = double (*)(LaneState& state, double tick);

/// The shape of an engine: doubles per register, and registers stepped at once.
struct LaneShape {
  int width;      ///< lanes of one register
  int registers;  ///< registers of one pack
};

/// The shape of each engine. SSE2 and WebAssembly's simd128 take 4 registers
/// of 2 lanes (four independent chains of divisions keep a divider busier
/// than two), AVX2 4 of 4, AVX-512 2 of 8, and the portable engine 4 plain
/// doubles; the scalar flight is one lane.
constexpr LaneShape laneShape(LaneEngine engine) {
  switch (engine) {
    case LaneEngine::scalar:
      return {1, 1};
    case LaneEngine::portable:
      return {1, 4};
    case LaneEngine::sse2:
    case LaneEngine::simd128:
      return {2, 4};
    case LaneEngine::avx2:
      return {4, 4};
    case LaneEngine::avx512:
      return {8, 2};
  }
  return {1, 1};
}

/// An engine's kernels for one motion: over every lane, and over the first
/// register's lanes only, for the last flights of a feed (a step of one
/// register takes far less time than a step of all).
template <class Motion>
struct MotionKernels {
  LaneKernel all;   ///< every lane
  LaneKernel tail;  ///< the first register
};

/// The kernels of one engine for each motion that the lanes fly, and its
/// register's width; the kernels of a motion are kernelsFor<Motion>.
struct EngineKernels : MotionKernels<ClassicalMotion>, MotionKernels<RelativisticMotion> {
  int width;  ///< lanes of one register
};

/// The kernels of engines for the motion Motion.
template <class Motion>
const MotionKernels<Motion>& kernelsFor(const EngineKernels& engine) {
  return engine;
}

/// The kernels of engine, defined in that engine's own file
/// (physics/lanes_<name>.cpp) by physics/lane_kernel.h's laneKernels.
/// They may run only where isLaneEngineSupported(engine).
template <LaneEngine engine>
const EngineKernels& engineKernels();
template <>
const EngineKernels& engineKernels<LaneEngine::portable>();
template <>
const EngineKernels& engineKernels<LaneEngine::sse2>();
template <>
const EngineKernels& engineKernels<LaneEngine::avx2>();
template <>
const EngineKernels& engineKernels<LaneEngine::avx512>();
template <>
const EngineKernels& engineKernels<LaneEngine::simd128>();

#if defined(__EMSCRIPTEN__)
/// Gives the page's module the simd128 kernels, which live in a module of
/// their own (physics/lanes_simd128.cpp) so that the page's module runs in a
/// browser without WebAssembly SIMD: until they are offered, the module has
/// no simd128 engine. Offered once, before the first flight, whose engines
/// the module keeps from then on.
void offerSimd128Kernels(const EngineKernels& kernels);
#endif
