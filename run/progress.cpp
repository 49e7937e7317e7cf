#include "run/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

namespace scan {

namespace {

/// The shortest time between two redraws.
constexpr std::chrono::milliseconds redrawInterval{100};
/// Columns assumed when the terminal does not say.
constexpr int defaultColumns = 80;

int terminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return defaultColumns;
}

/// True while a bar's line is on the terminal without its line end.
std::atomic<bool> lineOpen{false};

}  // namespace

void endProgressLine() {
  if (lineOpen.exchange(false)) {
    const ssize_t written = write(STDERR_FILENO, "\n", 1);
    (void)written;  // nothing more can be done from a signal handler
  }
}

std::string progressLine(std::int64_t done, std::int64_t total, double seconds,
                         const std::string& items, int width) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const double left = rate > 0 ? static_cast<double>(total - done) / rate : 0;
  char counts[160];
  std::snprintf(counts, sizeof counts, " %lld/%lld  %.0f %s/s  %.0f s left",
                static_cast<long long>(done), static_cast<long long>(total), rate, items.c_str(),
                left);
  std::string text = counts;
  // The bar takes what the counts leave, up to 30 columns; the last column
  // stays free, for terminals that wrap when it is written.
  const int room = width - 1 - static_cast<int>(text.size()) - 2;
  if (room >= 5) {
    const int barWidth = std::min(room, 30);
    const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1;
    const int filled = std::clamp(static_cast<int>(fraction * barWidth), 0, barWidth);
    text = "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(barWidth - filled), ' ') + "]" + text;
  } else if (static_cast<int>(text.size()) > width - 1) {
    text.resize(static_cast<std::size_t>(std::max(0, width - 1)));
  }
  return text;
}

ProgressBar::ProgressBar(std::int64_t total, std::string items)
    : total_(total), items_(std::move(items)), enabled_(isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
  if (drawn_) {
    lineOpen.store(false);
    std::fputs("\n", stderr);
  }
}

void ProgressBar::update(std::int64_t done) {
  if (!enabled_ || total_ <= 0) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && done < total_ && now - lastDrawn_ < redrawInterval) {
    return;
  }
  lastDrawn_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const std::string line = progressLine(done, total_, seconds, items_, terminalColumns());
  // Carriage return, the line, and clear to the end of the line.
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  std::fflush(stderr);
  drawn_ = true;
  lineOpen.store(true);
}

}  // namespace scan
