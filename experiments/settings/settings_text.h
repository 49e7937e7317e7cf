#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "entry/questions.h"
#include "physics/charge.h"
#include "vector/3D_vector.h"

// The experiments' settings as text: each read by the one rule that
// beam-scan's options and the Python module share, or the sentence that
// says why it cannot be; and the field charge written in words.

namespace scan {

/// A question's range as the help and the refusals show it, in its unit:
/// "1 to 10000", "-20 to 20".
std::string rangeText(const Question& question);

/// Reads text as the console program reads the answer to question, into
/// value (in the question's unit); or why it cannot, in the words of the
/// option's refusal: "must be a number from -20 to 20 (cm), not \"30\"".
/// The options and the Python module read numbers so.
std::optional<std::string> readQuestion(const Question& question, const std::string& text,
                                        double& value);

/// Reads text as a whole number from low to high into value; or why it
/// cannot, telling a number out of range from no number at all.
std::optional<std::string> readWholeNumber(const std::string& text, std::uint64_t low,
                                           std::uint64_t high, std::uint64_t& value);

/// Reads text "X,Y,Z" (cm) as the field charge's position (m) into position;
/// or why it cannot be the charge's place.
std::optional<std::string> readChargeAt(const std::string& text, Vector3d& position);

/// Reads text (pC) as the field charge's size (C) into charge; or why it
/// cannot be.
std::optional<std::string> readChargeSize(const std::string& text, double& charge);

/// Reads text as the resolution (cm) that landings were read to, from 0 to
/// largestResolution, into value; or why it cannot be.
std::optional<std::string> readResolution(const std::string& text, double& value);

/// Reads text as a scattering angle in degrees, above 0 and at most 180,
/// into value; or why it cannot be.
std::optional<std::string> readAngle(const std::string& text, double& value);

/// The nearest a charge may be to the launch plane (m): nearer, the launch
/// would start inside its field's singularity.
inline constexpr double launchPlaneClearance = 0.001;

/// Why position (m) cannot be the field charge's (outside the options'
/// ranges, or within launchPlaneClearance of the launch plane), or nothing.
std::optional<std::string> chargePlaceProblem(const Vector3d& position);

/// Why the number entered, in picocoulombs, cannot be the field charge's size,
/// or nothing: the range holds for the number as entered.
std::optional<std::string> chargeSizeProblem(const std::string& entered);

/// The charge's position and size in words: "(x, y, z) = (5, -2, -11.5) cm, Q = -86.2193 pC".
std::string chargeDescription(const FieldCharge& charge);

/// Reveal's line for a mystery and its charge, with its line end:
/// "mystery 7: field charge at (x, y, z) = (...) cm, Q = ... pC".
std::string revealLine(std::uint64_t mystery, const FieldCharge& charge);

}  // namespace scan
