#include "run.h"

namespace scan {

void fireShots(const ScanSettings& settings, unsigned threads,
               const std::function<void(const ShotRecord&)>& sink, ProgressBar* progress) {
  runInOrder<ShotRecord>(
      settings.count, threads, [&](std::int64_t k) { return fireShot(settings, k); }, sink,
      progress);
}

}  // namespace scan
