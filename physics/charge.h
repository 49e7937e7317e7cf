#pragma once

#include "physics/constants.h"
#include "vector/3D_vector.h"

/// The fixed point charge whose field deflects the beam: where it stands and
/// how large it is. A default-constructed one is the console's charge.
struct FieldCharge {
  Vector3d position = chargePosition;  ///< absolute (m)
  double charge = fieldCharge;         ///< C; negative, so that it repels the electron
};

/// The region where a charge can be placed (--charge-at, --charge): x and y
/// (cm) across the window, z (cm) in front of the detector, Q (pC).
inline constexpr double chargeAcrossLimit = 20;
inline constexpr double chargeLowZ = -100;
inline constexpr double chargeHighZ = -1;
inline constexpr double chargeLowPicocoulombs = -1000;
inline constexpr double chargeHighPicocoulombs = -1;
