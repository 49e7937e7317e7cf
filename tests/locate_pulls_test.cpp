// The locate fit's errors held to the scatter of its estimates: pulls over
// seeded experiments, each a mystery charge found from shots flown with the
// beam's spread. scripts/locate-pulls runs the full check through beam-scan.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "experiments/locate/locate_fit.h"
#include "experiments/shots/shots.h"
#include "physics/mystery.h"

namespace {

/// The plan: 6 aims (cm) x 3 voltages x 20 shots, as the script fires.
constexpr double planAims[6][2] = {{-12, -12}, {12, -12}, {-12, 12}, {12, 12}, {0, 0}, {0, 16}};
constexpr double planVoltages[3] = {30, 300, 3000};
constexpr int planShots = 20;

TEST(LocatePulls, TheErrorsMatchTheScatterOfTheEstimates) {
  // 30 experiments, the four parameters' pulls pooled: 120 pulls, whose mean
  // has a standard error of about 0.1 and whose spread one of about 0.07.
  constexpr std::uint64_t experiments = 30;
  std::vector<double> pulls;
  for (std::uint64_t n = 0; n < experiments; ++n) {
    const FieldCharge truth = mysteryCharge(n);
    scan::LocateData data;
    std::uint64_t setting = 0;
    for (const double voltage : planVoltages) {
      for (const auto& aim : planAims) {
        scan::ScanSettings settings;
        settings.voltage = voltage;
        settings.x = aim[0] / 100;
        settings.y = aim[1] / 100;
        settings.seed = n * 100 + setting++;
        settings.charge = truth;
        for (int k = 0; k < planShots; ++k) {
          const scan::ShotRecord shot = scan::fireShot(settings, k);
          scan::Measurement m;
          m.voltage = voltage;
          m.aimX = aim[0];
          m.aimY = aim[1];
          m.detected = shot.hit;
          m.landingX = shot.flight.position.x * 100;
          m.landingY = shot.flight.position.y * 100;
          data.add(m, 0);
        }
      }
    }
    const scan::LocateFit fit = scan::locateCharge(data, scan::LocateModel{});
    ASSERT_EQ(fit.status, scan::LocateStatus::found) << "mystery " << n;
    const scan::LocateParameters expected = scan::parametersOf(truth);
    const scan::LocateParameters errors = scan::parameterErrors(fit);
    for (int i = 0; i < 4; ++i) {
      pulls.push_back((fit.estimate(i) - expected(i)) / errors(i));
    }
  }
  double mean = 0;
  int within = 0;
  for (const double p : pulls) {
    mean += p / static_cast<double>(pulls.size());
    within += std::fabs(p) <= 1 ? 1 : 0;
  }
  double variance = 0;
  for (const double p : pulls) {
    variance += (p - mean) * (p - mean) / static_cast<double>(pulls.size() - 1);
  }
  EXPECT_NEAR(mean, 0, 0.3);
  EXPECT_NEAR(std::sqrt(variance), 1, 0.2);
  EXPECT_NEAR(static_cast<double>(within) / static_cast<double>(pulls.size()), 0.683, 0.1);
}

}  // namespace
