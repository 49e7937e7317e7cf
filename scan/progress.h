#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

/// A one-line progress bar with count, rate and time left, drawn on standard
/// error only when that is a terminal, so that scripts and pipes stay clean.
class ProgressBar {
 public:
  /// A bar for total items; silent unless standard error is a terminal.
  explicit ProgressBar(std::int64_t total);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  /// Redraws the bar for done items.
  void update(std::int64_t done);

 private:
  std::int64_t total_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
