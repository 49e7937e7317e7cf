#pragma once

#include "physics/constants.h"
#include "vector/3D_vector.h"

/// The fixed point charge whose field deflects the beam: where it stands and
/// how large it is. A default-constructed one is the console's charge.
struct FieldCharge {
  Vector3d position = chargePosition;  ///< absolute (m)
  double charge = fieldCharge;         ///< C; negative, so that it repels the electron
};
