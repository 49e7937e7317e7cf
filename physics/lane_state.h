#pragma once

#include <array>

// The state that the lane engines share with their driver (physics/lanes.cpp):
// structure of arrays, one slot per lane.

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

/// The motion a kernel integrates: Newton's, or relativistic.
enum class LaneMotion { classical, relativistic };

/// Steps every lane of state from tick on, until after the first step that
/// leaves a lane in need of its driver: an active lane crossed the detector
/// plane, went beyond the escape radius or divided by zero, or a lane reached
/// its deadline. Returns the tick after that step, with state holding the
/// lanes after it. Each kernel may run only on a CPU that supports it.
using LaneKernel = double (*)(LaneState& state, double tick);

/// Doubles per register of the x86-64 engines.
inline constexpr int sse2Width = 2;
inline constexpr int avx2Width = 4;
inline constexpr int avx512Width = 8;
/// Lanes (registers x width) of the x86-64 engines.
inline constexpr int sse2Lanes = 4 * sse2Width;
inline constexpr int avx2Lanes = 4 * avx2Width;
inline constexpr int avx512Lanes = 2 * avx512Width;

/// The kernels of one engine for each motion: over every lane, and over the
/// first register's lanes only, for the last flights of a feed (a step of one
/// register takes far less time than a step of all).
struct EngineKernels {
  LaneKernel all;               ///< Newton's motion, every lane
  LaneKernel tail;              ///< Newton's motion, the first register
  LaneKernel relativisticAll;   ///< relativistic motion, every lane
  LaneKernel relativisticTail;  ///< relativistic motion, the first register
  int width;                    ///< lanes of one register
};

/// The kernels of the x86-64 engines: 4 x 2 lanes of SSE2, 4 x 4 of AVX2 and
/// 2 x 8 of AVX-512.
double sse2LaneKernel(LaneState& state, double tick);
double avx2LaneKernel(LaneState& state, double tick);
double avx512LaneKernel(LaneState& state, double tick);
double sse2TailKernel(LaneState& state, double tick);
double avx2TailKernel(LaneState& state, double tick);
double avx512TailKernel(LaneState& state, double tick);
double sse2RelativisticKernel(LaneState& state, double tick);
double avx2RelativisticKernel(LaneState& state, double tick);
double avx512RelativisticKernel(LaneState& state, double tick);
double sse2RelativisticTailKernel(LaneState& state, double tick);
double avx2RelativisticTailKernel(LaneState& state, double tick);
double avx512RelativisticTailKernel(LaneState& state, double tick);
