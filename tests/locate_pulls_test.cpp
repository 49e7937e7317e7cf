// The locate fit's errors held to the scatter of its estimates: pulls over
// seeded experiments, each a charge found from shots flown with the beam's
// spread, in the mystery region and over the whole region where a charge can
// be placed, with landings read exactly and rounded to cells, and as a
// console transcript prints them: the aim and voltage as typed with more
// decimals than it shows.
// scripts/locate-pulls runs the long check through beam-scan.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "experiments/locate/locate_fit.h"
#include "experiments/shots/shots.h"
#include "physics/mystery.h"

namespace {

/// The plan: 6 aims (cm) x 3 voltages x 20 shots, as the script fires.
constexpr double planAims[6][2] = {{-12, -12}, {12, -12}, {-12, 12}, {12, 12}, {0, 0}, {0, 16}};
constexpr double planVoltages[3] = {30, 300, 3000};
constexpr int planShots = 20;

/// Where the truths are drawn.
enum class Region { mystery, whole };

struct PullCase {
  const char* name;
  Region region;
  double resolution;  ///< cm: landings rounded to multiples of it, 0 for exact readings
  /// Whether the aims and voltages were typed to more decimals than read:
  /// the shots fly from them, and are read to 0.1 cm and 0.1 V.
  bool typedFiner;
  std::uint64_t experiments;
  /// The least share of the experiments that must be found for their pulls
  /// to say anything: coarse readings leave the likelihood far from
  /// parabolic more often, and locate then says so.
  double leastFound;
};

std::ostream& operator<<(std::ostream& out, const PullCase& c) { return out << c.name; }

/// A uniform draw from [low, high) of a seeded generator, the same on every
/// standard library.
double uniform(std::mt19937_64& generator, double low, double high) {
  return low + (high - low) * static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

/// Truth n of a region: a mystery's, or one drawn over the whole region
/// (x and y across it, z through it, Q log-uniform).
FieldCharge truthOf(Region region, std::uint64_t n) {
  if (region == Region::mystery) {
    return mysteryCharge(n);
  }
  std::mt19937_64 generator(n);
  FieldCharge charge;
  charge.position = Vector3d(uniform(generator, -0.2, 0.2), uniform(generator, -0.2, 0.2),
                             uniform(generator, -1.0, -0.01));
  charge.charge = -std::exp(uniform(generator, 0, std::log(1000.0))) * 1e-12;
  return charge;
}

class LocatePulls : public testing::TestWithParam<PullCase> {};

TEST_P(LocatePulls, AmongTheFitsFoundTheErrorsMatchTheScatter) {
  // The four parameters' pulls pooled over the fits reported as found; the
  // rest are refused with a reason. A coverage from 120 pulls of 30 fits has
  // a standard error of about 4 %.
  const PullCase& c = GetParam();
  std::vector<double> pulls;
  std::uint64_t found = 0;
  for (std::uint64_t n = 0; n < c.experiments; ++n) {
    const FieldCharge truth = truthOf(c.region, n);
    scan::LocateData data;
    std::uint64_t setting = 0;
    std::mt19937_64 typing(n + 7);
    for (const double voltage : planVoltages) {
      for (const auto& aim : planAims) {
        // Typed anywhere within half a printed digit of what is read.
        const auto typed = [&](double read, double digit) {
          return c.typedFiner ? read + uniform(typing, -digit / 2, digit / 2) : read;
        };
        scan::ScanSettings settings;
        settings.voltage = typed(voltage, scan::transcriptVoltageResolution);
        settings.x = typed(aim[0], scan::transcriptResolution) / 100;
        settings.y = typed(aim[1], scan::transcriptResolution) / 100;
        settings.seed = n * 100 + setting++;
        settings.charge = truth;
        for (int k = 0; k < planShots; ++k) {
          const scan::ShotRecord shot = scan::fireShot(settings, k);
          scan::Measurement m;
          m.voltage = voltage;
          m.aimX = aim[0];
          m.aimY = aim[1];
          m.aimRounded = c.typedFiner;
          m.detected = shot.hit;
          m.landingX = shot.flight.position.x * 100;
          m.landingY = shot.flight.position.y * 100;
          if (c.resolution > 0) {
            m.landingX = std::round(m.landingX / c.resolution) * c.resolution;
            m.landingY = std::round(m.landingY / c.resolution) * c.resolution;
          }
          data.add(m, c.resolution);
        }
      }
    }
    const scan::LocateFit fit = scan::locateCharge(data, scan::LocateModel{});
    if (c.region == Region::mystery && c.resolution == 0) {
      // The mystery region with exact readings: the plan decides nearly always.
      EXPECT_NE(fit.status, scan::LocateStatus::notDetermined) << "mystery " << n;
    }
    if (fit.status != scan::LocateStatus::found) {
      EXPECT_FALSE(fit.undetermined.empty()) << n;
      continue;
    }
    ++found;
    const scan::LocateParameters expected = scan::parametersOf(truth);
    const scan::LocateParameters errors = scan::parameterErrors(fit);
    for (int i = 0; i < 4; ++i) {
      pulls.push_back((fit.estimate(i) - expected(i)) / errors(i));
    }
  }
  ASSERT_GE(static_cast<double>(found), c.leastFound * static_cast<double>(c.experiments))
      << "too few fits found to hold their errors";
  int within = 0;
  int withinTwo = 0;
  int beyond = 0;
  for (const double p : pulls) {
    within += std::fabs(p) <= 1 ? 1 : 0;
    withinTwo += std::fabs(p) <= 2 ? 1 : 0;
    beyond += std::fabs(p) > 5 ? 1 : 0;
  }
  const auto count = static_cast<double>(pulls.size());
  const double share = within / count;
  const double shareTwo = withinTwo / count;
  std::printf(
      "%s: %llu of %llu found, %.1f %% of their pulls within 1 sigma, %.1f %% within 2, %d "
      "beyond 5\n",
      c.name, static_cast<unsigned long long>(found),
      static_cast<unsigned long long>(c.experiments), 100 * share, 100 * shareTwo, beyond);
  // 68.3 % within 1 sigma and 95.4 % within 2, each within 2.5 standard
  // errors of a share of that many pulls (10.6 % and 4.8 % for 120).
  const auto allowance = [&](double p) { return 2.5 * std::sqrt(p * (1 - p) / count); };
  EXPECT_NEAR(share, 0.683, allowance(0.683));
  EXPECT_GT(shareTwo, 0.954 - allowance(0.954));
  EXPECT_EQ(beyond, 0);
}

INSTANTIATE_TEST_SUITE_P(
    ByRegionAndReading, LocatePulls,
    testing::Values(PullCase{"MysteryRegionExact", Region::mystery, 0, false, 30, 0.8},
                    PullCase{"MysteryRegionReadTo1mm", Region::mystery, 0.1, false, 30, 0.8},
                    PullCase{"MysteryRegionReadTo5mm", Region::mystery, 0.5, false, 30, 0.45},
                    PullCase{"MysteryRegionTranscript", Region::mystery, 0.1, true, 30, 0.7},
                    PullCase{"WholeRegionExact", Region::whole, 0, false, 30, 0.33}),
    [](const testing::TestParamInfo<PullCase>& test) { return test.param.name; });

}  // namespace
