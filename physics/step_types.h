#pragma once

// What the flight's arithmetic (physics/step_body.inl) uses besides the
// constants: the state of relativistic motion, and the scalar flight's forms
// of the two mask operations that the lanes' packs define for themselves.

/// The state of relativistic motion: the momentum per unit rest mass
/// w = gamma v, and the velocity that belongs to it.
template <typename Vec>
struct RelativisticState {
  Vec momentum;  ///< w = gamma v (m/s)
  Vec velocity;  ///< v = w / sqrt(1 + |w|^2 / c^2) (m/s)
};

/// Whether any lane is set: for the scalar flight, the one bool itself.
inline bool anyLane(bool set) { return set; }

/// Per lane, chosen where set and otherwise elsewhere: for the scalar flight,
/// one choice.
inline double choose(bool where, double chosen, double otherwise) {
  return where ? chosen : otherwise;
}
