#include "progress.h"

#include <unistd.h>

#include <string>

ProgressBar::ProgressBar(std::int64_t total)
    : total_(total), enabled_(isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
  if (drawn_) {
    std::fputs("\n", stderr);
  }
}

void ProgressBar::update(std::int64_t done) {
  if (!enabled_ || total_ <= 0) {
    return;
  }
  constexpr int width = 30;
  const double fraction = static_cast<double>(done) / static_cast<double>(total_);
  const int filled = static_cast<int>(fraction * width);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0;
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(width - filled), ' ');
  std::fprintf(stderr, "\r[%s] %lld/%lld  %.0f shots/s  %.0f s left ", bar.c_str(),
               static_cast<long long>(done), static_cast<long long>(total_), rate, left);
  std::fflush(stderr);
  drawn_ = true;
}
