#pragma once

#include "physics/charge.h"
#include "vector/3D_vector.h"

// The exact flight in the field of the point charge: a branch of a hyperbola
// (the repulsive Kepler problem), to hold the integrated flight against.

/// Strength of the repulsion per unit mass (m^3/s^2): the acceleration is
/// kappa r / |r|^3 with r the position relative to the charge, for charge
/// (the console's by default).
double fieldKappa(const FieldCharge& charge = FieldCharge{});

/// Where the exact orbit first crosses a plane z = const.
struct OrbitCrossing {
  bool crosses;       ///< false when the electron turns back first
  Vector3d position;  ///< absolute position at the crossing (m)
  Vector3d velocity;  ///< velocity there (m/s)
};

/// The first crossing of the plane z = planeZ by the exact orbit of an
/// electron at position (m, absolute, with z below the plane) with velocity
/// (m/s), in the field of charge (the console's by default).
OrbitCrossing exactCrossing(const Vector3d& position, const Vector3d& velocity, double planeZ,
                            const FieldCharge& charge = FieldCharge{});

/// Energy per unit mass (J/kg) of an electron at position with velocity:
/// exactCrossing with its first sign change sought on a grid of 16 rather
/// than 4096 steps of the polar angle, and the root found by Newton's method
/// within it rather than by bisection: many times faster, and the same point
/// to rounding unless the orbit grazes the plane, crossing it twice within
/// one grid step (1/16 of its remaining turn). For fits, which evaluate the
/// orbit many times.
OrbitCrossing quickCrossing(const Vector3d& position, const Vector3d& velocity, double planeZ,
                            const FieldCharge& charge = FieldCharge{});

/// Energy per unit mass (J/kg) of an electron at position with velocity:
/// kinetic plus potential in the field of charge, conserved along the orbit.
double orbitEnergy(const Vector3d& position, const Vector3d& velocity,
                   const FieldCharge& charge = FieldCharge{});

/// Angular momentum per unit mass (m^2/s) about the charge, conserved too.
Vector3d orbitAngularMomentum(const Vector3d& position, const Vector3d& velocity,
                              const FieldCharge& charge = FieldCharge{});

/// The invariants and the scattering geometry of the exact orbit through a
/// state, per unit mass. Every orbit of the repulsive field is a hyperbola.
struct OrbitGeometry {
  double energy;             ///< kinetic plus potential (J/kg), conserved
  Vector3d angularMomentum;  ///< h = r x v about the charge (m^2/s), conserved
  Vector3d rungeLenz;        ///< A = v x h + kappa r / |r| (m^3/s^2), towards the vertex
  double speedAtInfinity;    ///< sqrt(2 energy) (m/s)
  double impactParameter;    ///< b = |h| / v_inf: miss distance of the asymptotes (m)
  double b0;                 ///< kappa / v_inf^2, half the head-on turning distance (m)
  double closestApproach;    ///< b0 + sqrt(b0^2 + b^2) (m)
  Vector3d incoming;         ///< unit direction of travel on the incoming asymptote
  Vector3d outgoing;         ///< unit direction of travel on the outgoing asymptote
  double deflection;         ///< angle from incoming to outgoing (rad): 2 atan(b0 / b)
};

/// The exact orbit's geometry through an electron at position (absolute, m)
/// with velocity (m/s), in the field of charge.
OrbitGeometry orbitGeometry(const Vector3d& position, const Vector3d& velocity,
                            const FieldCharge& charge = FieldCharge{});

/// The angle between two directions (rad), accurate near 0 and pi.
double angleBetween(const Vector3d& a, const Vector3d& b);
