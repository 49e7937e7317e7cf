#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace scan {

/// A one-line progress bar with count, rate and time left, drawn on standard
/// error only when that is a terminal, so that scripts and pipes stay clean.
/// It fits the terminal's width and redraws at most about ten times a second.
class ProgressBar {
 public:
  /// A bar for total items of the named kind ("shots"); silent unless
  /// standard error is a terminal.
  ProgressBar(std::int64_t total, std::string items);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  /// True when the bar is drawn at all.
  bool enabled() const { return enabled_; }

  /// Redraws the bar for done items, unless it was drawn very recently (the
  /// last item is always drawn).
  void update(std::int64_t done);

 private:
  std::int64_t total_;
  std::string items_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDrawn_{};
};

/// Ends a progress line left open on the terminal, so that whatever comes
/// next starts on a line of its own. Safe in a signal handler.
void endProgressLine();

/// The bar's line for done of total items after seconds, fitted into width
/// columns (at least the counts are kept).
std::string progressLine(std::int64_t done, std::int64_t total, double seconds,
                         const std::string& items, int width);

}  // namespace scan
