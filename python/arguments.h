#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include "entry/questions.h"
#include "physics/beam_settings.h"

// Python's arguments read by beam-scan's rules: a number passes through the
// text it would be typed as, so that the same value gives the same bits and a
// refused one the same sentence, raised as ValueError ("x: must be a number
// from -20 to 20 (cm), not \"30\""); a value of the wrong type raises
// TypeError.

namespace python {

namespace py = pybind11;

/// The float that value holds; raises TypeError, naming the argument, for a
/// value that is no number (text among them, which Python would convert).
double number(const char* name, const py::handle& value);

/// The text that a user would type for value: the shortest that reads back
/// to the same double ("7" for 7.0, "nan" for NaN).
std::string typedText(double value);

/// The answer to question (in its unit) that value, as typed, gives;
/// raises ValueError naming the argument when beam-scan would refuse it.
double answer(const char* name, const Question& question, double value);

/// The whole number from low to high that value (a Python int or NumPy
/// integer) holds; raises TypeError for another type, ValueError outside
/// the range.
std::uint64_t wholeNumber(const char* name, const py::handle& value, std::uint64_t low,
                          std::uint64_t high);

/// The run seed: value, or the clock's when value is None.
std::uint64_t runSeed(const py::handle& value);

/// The worker threads asked for: value, or the CPUs this process may run on
/// when value is None.
std::int64_t threads(const py::handle& value);

/// The beam of a call: voltage (V), aim (cm), the models and the field charge
/// (charge_at in cm, charge in pC, or hidden behind mystery), each read as
/// beam-scan reads its option.
scan::BeamSettings beam(double voltage, double x, double y, bool landOnPlane, bool relativistic,
                        const py::handle& chargeAt, const py::handle& charge,
                        const py::handle& mystery);

/// The field charge alone, as beam(...) reads it; hidden tells whether a
/// mystery hides it.
FieldCharge fieldCharge(const py::handle& chargeAt, const py::handle& charge,
                        const py::handle& mystery, bool& hidden);

}  // namespace python
