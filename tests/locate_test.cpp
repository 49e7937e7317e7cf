// Finding the field charge from the landings: the fit against the exact
// orbit, the mystery rule, and the measurements' formats.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <vector>

#include "beam/constants.h"
#include "beam/flight.h"
#include "beam/mystery.h"
#include "beam/orbit.h"
#include "scan/locate_fit.h"
#include "scan/measurements.h"

namespace {

using scan::LocateData;
using scan::LocateFit;
using scan::LocateModel;
using scan::LocateParameters;
using scan::Measurement;

/// A shot at (x, y) cm and voltage landing where the exact orbit of charge
/// crosses the detector plane.
Measurement exactShot(double voltage, double x, double y, const FieldCharge& charge) {
  Measurement m;
  m.voltage = voltage;
  m.aimX = x;
  m.aimY = y;
  const OrbitCrossing crossing =
      exactCrossing({x / centimetresPerMetre, y / centimetresPerMetre, launchZ},
                    {0, 0, launchSpeed(voltage)}, 0, charge);
  m.detected = crossing.crosses && isOnDetector(crossing.position);
  m.landingX = crossing.position.x * centimetresPerMetre;
  m.landingY = crossing.position.y * centimetresPerMetre;
  return m;
}

TEST(Locate, RecoversTheChargeFromNoiselessLandingsOfTheExactOrbit) {
  const FieldCharge truth{{0.032, -0.041, -0.173}, -1.2e-10};
  LocateData data;
  for (const double voltage : {30.0, 300.0, 3000.0}) {
    for (int k = 0; k < 12; ++k) {
      const double angle = 2 * M_PI * k / 12;
      const double radius = 4 + k % 3 * 3;  // cm from the charge's foot
      data.add(exactShot(voltage, 3.2 + radius * std::cos(angle), -4.1 + radius * std::sin(angle),
                         truth),
               0);
    }
  }
  // The data have no spread: so the model's beam is 10 nm wide.
  LocateModel model;
  model.landing = scan::LandingRule::plane;
  model.spreadSigma = 1e-6;
  const LocateFit fit = scan::locateCharge(data, model);
  ASSERT_EQ(fit.status, scan::LocateStatus::found);
  const LocateParameters expected = scan::parametersOf(truth);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(fit.estimate(i), expected(i), 1e-4) << scan::parameterNames[i];  // 1 um
  }
  EXPECT_NEAR(fit.estimate(3) / expected(3), 1, 1e-6);
  EXPECT_LT(fit.chiSquare, 1e-6);
}

}  // namespace
