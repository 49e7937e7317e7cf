#pragma once

#include <cstdint>

#include "vector/3D_vector.h"

// The beam line's physical and numerical constants, SI units throughout.

/// Coulomb constant (N m^2 / C^2) with a negative sign: with the negative field
/// charge and the positive electron charge it makes the force repulsive.
inline constexpr double coulombFactor = -8987551792.3;
/// Charge of the fixed point charge in front of the detector (C).
inline constexpr double fieldCharge = -8.62193e-11;
/// Elementary charge, magnitude (C).
inline constexpr double electronCharge = 1.60217662e-19;
/// Electron rest mass (kg).
inline constexpr double electronMass = 9.10938356e-31;
/// Position of the fixed point charge (m): a few centimetres off axis, just in
/// front of the detector plane.
inline constexpr Vector3d chargePosition{0.05435205, -0.0259338, -0.1150416};

/// Change of velocity aimed at per integration step (m/s).
inline constexpr double velocityStep = 100;
/// Length scale of the steps' bound (m): no step is longer than r^2 /
/// stepLengthScale at the distance r from the charge, a fraction r /
/// stepLengthScale of that distance. The console's steps reach at most
/// r^2 / (23 m), at 10 kV, and are never shortened (developing.md derives
/// the rule).
inline constexpr double stepLengthScale = 20;
/// Distance from the origin beyond which a flight is abandoned (m).
inline constexpr double escapeRadius = 1000;
/// The escape radius squared (m^2); a flight escapes when the squared distance
/// from the origin exceeds it, exactly as when the distance exceeds escapeRadius.
inline constexpr double escapeRadiusSquared = escapeRadius * escapeRadius;
/// Speed of light in vacuum (m/s), exact by the definition of the metre.
inline constexpr double speedOfLight = 299792458;
/// Step budget of one shot; a flight may take twice this many steps.
inline constexpr std::int32_t stepBudget = 2000000;
/// z of the gun's launch plane (m); the detector is the plane z = 0.
inline constexpr double launchZ = -10;
/// Half the side of the square detector window centred on the axis (m).
inline constexpr double detectorHalfWidth = 0.2;
/// Standard deviation of the beam's random transverse spread (m).
inline constexpr double beamSpreadSigma = 0.0005;

/// Metres to the centimetres shown to the user.
inline constexpr double centimetresPerMetre = 100;
