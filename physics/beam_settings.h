#pragma once

#include "physics/charge.h"
#include "physics/models.h"

namespace scan {

/// The beam that a command fires, as its command line sets it: one home for
/// the voltage, the aim, the model and the field charge, which every
/// command's settings build on.
struct BeamSettings {
  double voltage = 1000;      ///< V
  double x = 0;               ///< aim point as entered (m)
  double y = 0;               ///< m
  ModelChoice model;          ///< the flight's model; by default the console's
  FieldCharge charge;         ///< the field charge; by default the console's
  bool chargeHidden = false;  ///< a mystery's: no report or picture names it
};

}  // namespace scan
