#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdint>
#include <utility>

// Runs that let Python go on: the interpreter's lock is released while the
// workers fly, and taken again only to look for a signal (Ctrl-C) or to
// hand a block of results to Python.

namespace python {

namespace py = pybind11;

/// Thrown inside a run when Python's error indicator is set (a signal's
/// exception, or one that Python code raised): it stops the run, and once
/// the run has ended the error is raised in Python.
struct PythonErrorSet {};

/// How often a run looks for a signal: Ctrl-C stops it well within a second.
inline constexpr std::chrono::milliseconds signalInterval{50};

/// Looks for signals from the thread that called into the module, while
/// the lock is released; only about every signalInterval, so that a run of
/// short flights pays for a clock reading every few dozen shots.
class SignalWatch {
 public:
  /// Called once per result on the calling thread, without the lock: runs
  /// Python's signal handlers now and then, and throws PythonErrorSet when
  /// one of them raised (KeyboardInterrupt).
  void poll() {
    if (++results_ % resultsPerClockReading != 0) {
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < signalInterval) {
      return;
    }
    last_ = now;
    const py::gil_scoped_acquire lock;
    if (PyErr_CheckSignals() != 0) {
      throw PythonErrorSet{};
    }
  }

 private:
  static constexpr std::int64_t resultsPerClockReading = 64;
  std::int64_t results_ = 0;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

/// Calls Python code from inside a run, with the lock taken; an exception
/// it raises is kept in Python's error indicator and stops the run.
template <typename Call>
void callPython(Call&& call) {
  const py::gil_scoped_acquire lock;
  try {
    std::forward<Call>(call)();
  } catch (py::error_already_set& error) {
    error.restore();
    throw PythonErrorSet{};
  }
}

/// Runs run() without the interpreter's lock, and raises in Python what
/// stopped it from Python's side.
template <typename Run>
decltype(auto) withoutLock(Run&& run) {
  try {
    const py::gil_scoped_release unlocked;
    return std::forward<Run>(run)();
  } catch (const PythonErrorSet&) {
    throw py::error_already_set();
  }
}

}  // namespace python
