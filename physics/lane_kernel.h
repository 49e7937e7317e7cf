#pragma once

// The lockstep flight kernel, written once for every engine as a template over
// an Ops struct: the arithmetic of one register of lanes (its vector type and
// width; broadcast, load and store; add, subtract, multiply, divide and square
// root; comparisons into masks, their union and intersection, and a choice by
// mask). An engine's source file defines its Ops and makes its table from
// laneKernels. For an instruction set chosen per function, it first defines
// ELECTRON_BEAM_LANE_TARGET as the instruction sets of the target attribute;
// without it, the kernel is compiled as its file is. The step itself is
// physics/step_body.inl's, instantiated here with packs of registers.
// Everything here has internal linkage and is compiled for that target only,
// so no copy built for a wider instruction set can stand in for baseline code.

#include <cstddef>

#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/lane_state.h"
#include "physics/models.h"
#include "physics/step.h"

#ifdef ELECTRON_BEAM_LANE_TARGET
/// A function of the engine's target, always inlined into its kernel: no
/// vector ever crosses a call.
#define ELECTRON_BEAM_LANE_FUNCTION \
  [[gnu::always_inline, gnu::target(ELECTRON_BEAM_LANE_TARGET)]] inline
/// A kernel, compiled for the engine's target.
#define ELECTRON_BEAM_LANE_KERNEL [[gnu::target(ELECTRON_BEAM_LANE_TARGET)]]
#else
#define ELECTRON_BEAM_LANE_FUNCTION [[gnu::always_inline]] inline
#define ELECTRON_BEAM_LANE_KERNEL
#endif

namespace {

/// K registers of the engine's vectors: every operation works on all K before
/// the next one starts, element by element exactly as the scalar one.
template <class Ops, int K>
struct Pack {
  typename Ops::Vector v[K];
};

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack<Ops, K> broadcast(double value) {
  Pack<Ops, K> p;
  for (int k = 0; k < K; ++k) {
    p.v[k] = Ops::broadcast(value);
  }
  return p;
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack<Ops, K> load(const LaneState::Column& column) {
  Pack<Ops, K> p;
  for (int k = 0; k < K; ++k) {
    p.v[k] = Ops::load(&column[static_cast<std::size_t>(k) * Ops::width]);
  }
  return p;
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION void store(LaneState::Column& column, const Pack<Ops, K>& p) {
  for (int k = 0; k < K; ++k) {
    Ops::store(&column[static_cast<std::size_t>(k) * Ops::width], p.v[k]);
  }
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack<Ops, K> operator+(const Pack<Ops, K>& a, const Pack<Ops, K>& b) {
  Pack<Ops, K> c;
  for (int k = 0; k < K; ++k) {
    c.v[k] = Ops::add(a.v[k], b.v[k]);
  }
  return c;
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack<Ops, K> operator-(const Pack<Ops, K>& a, const Pack<Ops, K>& b) {
  Pack<Ops, K> c;
  for (int k = 0; k < K; ++k) {
    c.v[k] = Ops::subtract(a.v[k], b.v[k]);
  }
  return c;
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack<Ops, K> operator*(const Pack<Ops, K>& a, const Pack<Ops, K>& b) {
  Pack<Ops, K> c;
  for (int k = 0; k < K; ++k) {
    c.v[k] = Ops::multiply(a.v[k], b.v[k]);
  }
  return c;
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack<Ops, K> operator/(const Pack<Ops, K>& a, const Pack<Ops, K>& b) {
  Pack<Ops, K> c;
  for (int k = 0; k < K; ++k) {
    c.v[k] = Ops::divide(a.v[k], b.v[k]);
  }
  return c;
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack<Ops, K> operator*(const Pack<Ops, K>& a, double b) {
  return a * broadcast<Ops, K>(b);
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack<Ops, K> operator/(double a, const Pack<Ops, K>& b) {
  return broadcast<Ops, K>(a) / b;
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack<Ops, K> operator/(const Pack<Ops, K>& a, double b) {
  return a / broadcast<Ops, K>(b);
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack<Ops, K> operator+(double a, const Pack<Ops, K>& b) {
  return broadcast<Ops, K>(a) + b;
}

/// A mask per register of a pack: the lanes' bool.
template <class Ops, int K>
struct PackMask {
  typename Ops::Mask m[K];
};

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION PackMask<Ops, K> operator>(const Pack<Ops, K>& a, double b) {
  PackMask<Ops, K> c;
  for (int k = 0; k < K; ++k) {
    c.m[k] = Ops::greater(a.v[k], Ops::broadcast(b));
  }
  return c;
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION PackMask<Ops, K> operator>(const Pack<Ops, K>& a,
                                                       const Pack<Ops, K>& b) {
  PackMask<Ops, K> c;
  for (int k = 0; k < K; ++k) {
    c.m[k] = Ops::greater(a.v[k], b.v[k]);
  }
  return c;
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION PackMask<Ops, K> operator==(const Pack<Ops, K>& a, double b) {
  PackMask<Ops, K> c;
  for (int k = 0; k < K; ++k) {
    c.m[k] = Ops::equal(a.v[k], Ops::broadcast(b));
  }
  return c;
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION PackMask<Ops, K> operator==(const Pack<Ops, K>& a,
                                                        const Pack<Ops, K>& b) {
  PackMask<Ops, K> c;
  for (int k = 0; k < K; ++k) {
    c.m[k] = Ops::equal(a.v[k], b.v[k]);
  }
  return c;
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION PackMask<Ops, K> operator|(const PackMask<Ops, K>& a,
                                                       const PackMask<Ops, K>& b) {
  PackMask<Ops, K> c;
  for (int k = 0; k < K; ++k) {
    c.m[k] = Ops::either(a.m[k], b.m[k]);
  }
  return c;
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION PackMask<Ops, K> operator&(const PackMask<Ops, K>& a,
                                                       const PackMask<Ops, K>& b) {
  PackMask<Ops, K> c;
  for (int k = 0; k < K; ++k) {
    c.m[k] = Ops::both(a.m[k], b.m[k]);
  }
  return c;
}

/// True when any lane of the mask is set.
template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION bool any(const PackMask<Ops, K>& a) {
  typename Ops::Mask all = Ops::none();
  for (int k = 0; k < K; ++k) {
    all = Ops::either(all, a.m[k]);
  }
  return Ops::any(all);
}

/// The step's anyLane: any.
template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION bool anyLane(const PackMask<Ops, K>& a) {
  return any(a);
}

/// Per lane, chosen where the mask is set and otherwise elsewhere.
template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack<Ops, K> choose(const PackMask<Ops, K>& where,
                                                const Pack<Ops, K>& chosen,
                                                const Pack<Ops, K>& otherwise) {
  Pack<Ops, K> c;
  for (int k = 0; k < K; ++k) {
    c.v[k] = Ops::choose(where.m[k], chosen.v[k], otherwise.v[k]);
  }
  return c;
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack<Ops, K> sqrt(const Pack<Ops, K>& a) {
  Pack<Ops, K> c;
  for (int k = 0; k < K; ++k) {
    c.v[k] = Ops::sqrt(a.v[k]);
  }
  return c;
}

/// Three packs, one per component: the lanes' Vector3d, with the same
/// operations in the same order.
template <class Ops, int K>
struct Pack3 {
  using P = Pack<Ops, K>;
  P x;
  P y;
  P z;

  ELECTRON_BEAM_LANE_FUNCTION Pack3 operator+(const Pack3& w) const {
    return {x + w.x, y + w.y, z + w.z};
  }
  ELECTRON_BEAM_LANE_FUNCTION Pack3 operator-(const Pack3& w) const {
    return {x - w.x, y - w.y, z - w.z};
  }
  ELECTRON_BEAM_LANE_FUNCTION Pack3 operator*(const P& s) const { return {s * x, s * y, s * z}; }
  ELECTRON_BEAM_LANE_FUNCTION Pack3 operator*(double s) const {
    return *this * broadcast<Ops, K>(s);
  }
  ELECTRON_BEAM_LANE_FUNCTION Pack3 operator/(const P& value) const {
    return {x / value, y / value, z / value};
  }
  ELECTRON_BEAM_LANE_FUNCTION Pack3 operator/(double value) const {
    return *this / broadcast<Ops, K>(value);
  }
  ELECTRON_BEAM_LANE_FUNCTION Pack3& operator+=(const Pack3& w) {
    x = x + w.x;
    y = y + w.y;
    z = z + w.z;
    return *this;
  }
  ELECTRON_BEAM_LANE_FUNCTION P magnitudeSquared() const { return x * x + y * y + z * z; }
  ELECTRON_BEAM_LANE_FUNCTION P magnitude() const { return sqrt(magnitudeSquared()); }
};

}  // namespace

/// The step's functions, compiled for this engine's target; named apart
/// from the scalar flight's, which argument-dependent lookup would also find.
#define ELECTRON_BEAM_STEP_FUNCTION ELECTRON_BEAM_LANE_FUNCTION
#define ELECTRON_BEAM_STEP_NAMESPACE_BEGIN \
  namespace {                              \
  namespace laneStep {
#define ELECTRON_BEAM_STEP_NAMESPACE_END \
  }                                      \
  }
#include "physics/step_body.inl"
#undef ELECTRON_BEAM_STEP_NAMESPACE_END
#undef ELECTRON_BEAM_STEP_NAMESPACE_BEGIN
#undef ELECTRON_BEAM_STEP_FUNCTION

namespace {

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack3<Ops, K> load3(const LaneState::Column& x,
                                                const LaneState::Column& y,
                                                const LaneState::Column& z) {
  return {load<Ops, K>(x), load<Ops, K>(y), load<Ops, K>(z)};
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION void store3(LaneState::Column& x, LaneState::Column& y,
                                        LaneState::Column& z, const Pack3<Ops, K>& p) {
  store(x, p.x);
  store(y, p.y);
  store(z, p.z);
}

/// The lanes' state of Newton's motion, its velocity, from state's columns.
template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION void loadMotion(const LaneState& state, Pack3<Ops, K>& velocity) {
  velocity = load3<Ops, K>(state.velX, state.velY, state.velZ);
}

/// The lanes' state of relativistic motion, momentum and velocity.
template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION void loadMotion(const LaneState& state,
                                            RelativisticState<Pack3<Ops, K>>& moving) {
  moving.velocity = load3<Ops, K>(state.velX, state.velY, state.velZ);
  moving.momentum = load3<Ops, K>(state.momX, state.momY, state.momZ);
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION void storeMotion(LaneState& state, const Pack3<Ops, K>& velocity) {
  store3(state.velX, state.velY, state.velZ, velocity);
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION void storeMotion(LaneState& state,
                                             const RelativisticState<Pack3<Ops, K>>& moving) {
  store3(state.velX, state.velY, state.velZ, moving.velocity);
  store3(state.momX, state.momY, state.momZ, moving.momentum);
}

/// The lanes' step of the motion whose state is velocity: Newton's.
template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION void motionStep(Pack3<Ops, K>& rel, Pack3<Ops, K>& velocity,
                                            double charge, Pack<Ops, K>& r2First,
                                            Pack<Ops, K>& r2Predicted) {
  laneStep::classicalStep<StandardVelocityStep>(rel, velocity, charge, r2First, r2Predicted);
}

/// The lanes' step of the motion whose state is RelativisticState.
template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION void motionStep(Pack3<Ops, K>& rel,
                                            RelativisticState<Pack3<Ops, K>>& moving, double charge,
                                            Pack<Ops, K>& r2First, Pack<Ops, K>& r2Predicted) {
  laneStep::relativisticStep<StandardVelocityStep>(rel, moving, charge, r2First, r2Predicted);
}

/// The kernel of one engine: the step of Motion (its state, Motion::StateOf,
/// chooses motionStep) for every lane, and after each
/// step one mask of the lanes that need the driver.
template <class Ops, int K, class Motion>
ELECTRON_BEAM_LANE_FUNCTION double flyUntilAttention(LaneState& state, double tick) {
  static_assert(K * Ops::width <= LaneState::maxLanes);
  using P = Pack<Ops, K>;
  using P3 = Pack3<Ops, K>;
  P3 rel = load3<Ops, K>(state.relX, state.relY, state.relZ);
  typename Motion::template StateOf<P3> moving{};
  loadMotion(state, moving);
  P3 position = load3<Ops, K>(state.posX, state.posY, state.posZ);
  P fieldR2 = load<Ops, K>(state.fieldR2);
  P predictedR2 = load<Ops, K>(state.predictedR2);
  const P deadline = load<Ops, K>(state.deadline);
  const PackMask<Ops, K> inFlight = load<Ops, K>(state.active) > 0.0;
  const P3 chargeAt{broadcast<Ops, K>(state.chargeX), broadcast<Ops, K>(state.chargeY),
                    broadcast<Ops, K>(state.chargeZ)};
  const double charge = state.charge;
  for (;;) {
    motionStep(rel, moving, charge, fieldR2, predictedR2);
    position = rel + chargeAt;
    tick += 1;
    // The end rule's tests of place, and a zero divisor, which the scalar
    // flight's vector would have refused.
    const PackMask<Ops, K> ended = laneStep::isPastDetectorPlane(position) |
                                   laneStep::isBeyondEscapeRadius(position) | (fieldR2 == 0.0) |
                                   (predictedR2 == 0.0);
    if (any((inFlight & ended) | (deadline == tick))) {
      break;
    }
  }
  store3(state.relX, state.relY, state.relZ, rel);
  storeMotion(state, moving);
  store3(state.posX, state.posY, state.posZ, position);
  store(state.fieldR2, fieldR2);
  store(state.predictedR2, predictedR2);
  return tick;
}

/// One kernel of an engine: K registers of Ops in Motion, compiled for the
/// engine's target.
template <class Ops, int K, class Motion>
ELECTRON_BEAM_LANE_KERNEL double laneKernel(LaneState& state, double tick) {
  return flyUntilAttention<Ops, K, Motion>(state, tick);
}

/// The table of the engine whose registers are Ops's, in its shape.
template <class Ops, LaneEngine engine>
constexpr EngineKernels makeLaneKernels() {
  static_assert(Ops::width == laneShape(engine).width, "the engine's registers are Ops's");
  constexpr int registers = laneShape(engine).registers;
  return {
      {&laneKernel<Ops, registers, ClassicalMotion>, &laneKernel<Ops, 1, ClassicalMotion>},
      {&laneKernel<Ops, registers, RelativisticMotion>, &laneKernel<Ops, 1, RelativisticMotion>},
      Ops::width};
}

/// The table that an engine's file returns as engineKernels<engine>.
template <class Ops, LaneEngine engine>
constexpr EngineKernels laneKernels = makeLaneKernels<Ops, engine>();

}  // namespace
