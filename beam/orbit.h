#pragma once

#include "vector/3D_vector.h"

// The exact flight in the field of the point charge: a branch of a hyperbola
// (the repulsive Kepler problem), to hold the integrated flight against.

/// Strength of the repulsion per unit mass (m^3/s^2): the acceleration is
/// kappa r / |r|^3 with r the position relative to the charge.
double fieldKappa();

/// Where the exact orbit first crosses a plane z = const.
struct OrbitCrossing {
  bool crosses;       ///< false when the electron turns back first
  Vector3d position;  ///< absolute position at the crossing (m)
  Vector3d velocity;  ///< velocity there (m/s)
};

/// The first crossing of the plane z = planeZ by the exact orbit of an
/// electron at position (m, absolute, with z below the plane) with velocity
/// (m/s), in the field of the fixed charge.
OrbitCrossing exactCrossing(const Vector3d& position, const Vector3d& velocity, double planeZ);

/// Energy per unit mass (J/kg) of an electron at position with velocity:
/// kinetic plus potential, conserved along the orbit.
double orbitEnergy(const Vector3d& position, const Vector3d& velocity);

/// Angular momentum per unit mass (m^2/s) about the charge, conserved too.
Vector3d orbitAngularMomentum(const Vector3d& position, const Vector3d& velocity);
