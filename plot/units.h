#pragma once

// The units beam-scan shows besides centimetres (physics/constants.h), by name.

namespace scan {

/// The ratio of a circle's circumference to its diameter.
inline constexpr double pi = 3.14159265358979323846;
/// Radians to the degrees shown to the user.
inline constexpr double degreesPerRadian = 180 / pi;
/// Metres to millimetres.
inline constexpr double millimetresPerMetre = 1e3;
/// Metres to micrometres.
inline constexpr double micrometresPerMetre = 1e6;

}  // namespace scan
