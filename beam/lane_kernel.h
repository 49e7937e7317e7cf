#pragma once

// The lockstep flight kernel, written once for every engine. An engine's
// source file defines ELECTRON_BEAM_LANE_TARGET as the instruction sets of its
// target attribute, includes this file, and instantiates flyUntilAttention
// with its Ops: the vector type, its width, and the few operations that need
// intrinsics (square root, loads and stores, comparisons into masks).
// Everything here has internal linkage and is compiled for that target only,
// so no copy built for a wider instruction set can stand in for baseline code.

#include "constants.h"
#include "flight.h"
#include "lane_state.h"

#ifndef ELECTRON_BEAM_LANE_TARGET
#error "define ELECTRON_BEAM_LANE_TARGET before including beam/lane_kernel.h"
#endif

/// A function of the engine's target, always inlined into its kernel: no
/// vector ever crosses a call.
#define ELECTRON_BEAM_LANE_FUNCTION \
  [[gnu::always_inline, gnu::target(ELECTRON_BEAM_LANE_TARGET)]] inline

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
    c.v[k] = a.v[k] + b.v[k];
  }
  return c;
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack<Ops, K> operator-(const Pack<Ops, K>& a, const Pack<Ops, K>& b) {
  Pack<Ops, K> c;
  for (int k = 0; k < K; ++k) {
    c.v[k] = a.v[k] - b.v[k];
  }
  return c;
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack<Ops, K> operator*(const Pack<Ops, K>& a, const Pack<Ops, K>& b) {
  Pack<Ops, K> c;
  for (int k = 0; k < K; ++k) {
    c.v[k] = a.v[k] * b.v[k];
  }
  return c;
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack<Ops, K> operator/(const Pack<Ops, K>& a, const Pack<Ops, K>& b) {
  Pack<Ops, K> c;
  for (int k = 0; k < K; ++k) {
    c.v[k] = a.v[k] / b.v[k];
  }
  return c;
}

template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack<Ops, K> operator/(double a, const Pack<Ops, K>& b) {
  return broadcast<Ops, K>(a) / b;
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

/// electricAcceleration for every lane; r2 receives |r|^2, the divisor that
/// the driver checks for zero.
template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION Pack3<Ops, K> electricAccelerations(const Pack3<Ops, K>& r,
                                                                Pack<Ops, K>& r2) {
  r2 = r.magnitudeSquared();
  const Pack<Ops, K> rm = sqrt(r2);
  return r * coulombFactor * fieldCharge * electronCharge / r2 / rm / electronMass;
}

/// The kernel of one engine: integrationStep for every lane, statement by
/// statement, and after each step one mask of the lanes that need the driver.
template <class Ops, int K>
ELECTRON_BEAM_LANE_FUNCTION double flyUntilAttention(LaneState& state, double tick) {
  static_assert(K * Ops::width <= LaneState::maxLanes);
  using P = Pack<Ops, K>;
  using P3 = Pack3<Ops, K>;
  P3 rel{load<Ops, K>(state.relX), load<Ops, K>(state.relY), load<Ops, K>(state.relZ)};
  P3 velocity{load<Ops, K>(state.velX), load<Ops, K>(state.velY), load<Ops, K>(state.velZ)};
  P3 position{load<Ops, K>(state.posX), load<Ops, K>(state.posY), load<Ops, K>(state.posZ)};
  P fieldR2 = load<Ops, K>(state.fieldR2);
  P predictedR2 = load<Ops, K>(state.predictedR2);
  const P deadline = load<Ops, K>(state.deadline);
  const P active = load<Ops, K>(state.active);
  typename Ops::Mask inFlight[K];
  for (int k = 0; k < K; ++k) {
    inFlight[k] = Ops::greater(active.v[k], Ops::broadcast(0));
  }
  const P3 charge{broadcast<Ops, K>(chargePosition.x), broadcast<Ops, K>(chargePosition.y),
                  broadcast<Ops, K>(chargePosition.z)};
  for (;;) {
    // integrationStep, with both divisors kept for the zero test.
    const P3 a1 = electricAccelerations(rel, fieldR2);
    const P dt = velocityStep / a1.magnitude();
    const P3 a2 = electricAccelerations(rel + velocity * dt, predictedR2);
    const P3 a = (a1 + a2) / 2.0;
    rel += velocity * dt + a * dt * dt / 2.0;
    velocity += a * dt;
    position = rel + charge;
    tick += 1;

    const P distanceSquared = position.magnitudeSquared();
    const typename Ops::Vector zero = Ops::broadcast(0);
    const typename Ops::Vector now = Ops::broadcast(tick);
    typename Ops::Mask attention = Ops::none();
    for (int k = 0; k < K; ++k) {
      const typename Ops::Mask ended = Ops::either(
          Ops::either(Ops::greater(position.z.v[k], zero),
                      Ops::greater(distanceSquared.v[k], Ops::broadcast(escapeRadiusSquared))),
          Ops::either(Ops::equal(fieldR2.v[k], zero), Ops::equal(predictedR2.v[k], zero)));
      attention = Ops::either(
          attention, Ops::either(Ops::both(inFlight[k], ended), Ops::equal(deadline.v[k], now)));
    }
    if (Ops::any(attention)) {
      break;
    }
  }
  store(state.relX, rel.x);
  store(state.relY, rel.y);
  store(state.relZ, rel.z);
  store(state.velX, velocity.x);
  store(state.velY, velocity.y);
  store(state.velZ, velocity.z);
  store(state.posX, position.x);
  store(state.posY, position.y);
  store(state.posZ, position.z);
  store(state.fieldR2, fieldR2);
  store(state.predictedR2, predictedR2);
  return tick;
}

}  // namespace
