#include "python/arguments.h"

#include <fmt/format.h>

#include <cstdint>

#include "experiments/settings/settings_text.h"
#include "outputs/report.h"
#include "physics/mystery.h"
#include "run/run.h"

namespace python {

namespace {

/// Raises ValueError "name: problem" when there is a problem.
void refuse(const char* name, const std::optional<std::string>& problem) {
  if (problem) {
    throw py::value_error(std::string(name) + ": " + *problem);
  }
}

}  // namespace

double number(const char* name, const py::handle& value) {
  if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
      PyNumber_Check(value.ptr()) == 0) {
    throw py::type_error(std::string(name) + " must be a number, not " +
                         std::string(py::str(value.get_type().attr("__name__"))));
  }
  const double read = PyFloat_AsDouble(value.ptr());
  if (read == -1.0 && PyErr_Occurred() != nullptr) {
    throw py::error_already_set();
  }
  return read;
}

std::string typedText(double value) { return fmt::format(FMT_STRING("{}"), value); }

double answer(const char* name, const Question& question, double value) {
  double read = 0;
  refuse(name, scan::readQuestion(question, typedText(value), read));
  return read;
}

std::uint64_t wholeNumber(const char* name, const py::handle& value, std::uint64_t low,
                          std::uint64_t high) {
  // A bool is an int to Python, but no count; a float may not be whole.
  if (PyBool_Check(value.ptr()) || PyIndex_Check(value.ptr()) == 0) {
    throw py::type_error(std::string(name) + " must be a whole number (int), not " +
                         std::string(py::str(value.get_type().attr("__name__"))));
  }
  const std::string text = py::str(py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr())));
  std::uint64_t number = 0;
  refuse(name, scan::readWholeNumber(text, low, high, number));
  return number;
}

std::uint64_t runSeed(const py::handle& value) {
  if (value.is_none()) {
    return scan::runSeed(std::nullopt);
  }
  return wholeNumber("seed", value, 0, UINT64_MAX);
}

std::int64_t threads(const py::handle& value) {
  if (value.is_none()) {
    return scan::coreCount();
  }
  return static_cast<std::int64_t>(wholeNumber("threads", value, 1, scan::mostThreads));
}

FieldCharge fieldCharge(const py::handle& chargeAt, const py::handle& charge,
                        const py::handle& mystery, bool& hidden) {
  FieldCharge field;
  hidden = false;
  if (!mystery.is_none()) {
    if (!chargeAt.is_none() || !charge.is_none()) {
      throw py::value_error("mystery hides the charge: it excludes charge_at and charge");
    }
    field = mysteryCharge(wholeNumber("mystery", mystery, 0, UINT64_MAX));
    hidden = true;
    return field;
  }
  if (!chargeAt.is_none()) {
    // The three numbers as typed, separated by commas: any other count is
    // refused by the option's own rule.
    if (PySequence_Check(chargeAt.ptr()) == 0 || PyUnicode_Check(chargeAt.ptr())) {
      throw py::type_error("charge_at must be three numbers (x, y, z) in cm, not " +
                           std::string(py::str(chargeAt.get_type().attr("__name__"))));
    }
    std::string text;
    for (const py::handle& coordinate : py::reinterpret_borrow<py::sequence>(chargeAt)) {
      text += (text.empty() ? "" : ",") + typedText(number("charge_at", coordinate));
    }
    refuse("charge_at", scan::readChargeAt(text, field.position));
  }
  if (!charge.is_none()) {
    refuse("charge", scan::readChargeSize(typedText(number("charge", charge)), field.charge));
  }
  return field;
}

scan::BeamSettings beam(double voltage, double x, double y, bool landOnPlane, bool relativistic,
                        const py::handle& chargeAt, const py::handle& charge,
                        const py::handle& mystery) {
  scan::BeamSettings settings;
  settings.voltage = answer("voltage", voltageQuestion, voltage);
  settings.x = answer("x", xQuestion, x);
  settings.y = answer("y", yQuestion, y);
  settings.model.landOnPlane = landOnPlane;
  settings.model.relativistic = relativistic;
  settings.charge = fieldCharge(chargeAt, charge, mystery, settings.chargeHidden);
  return settings;
}

}  // namespace python
