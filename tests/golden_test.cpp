// The simulation's arithmetic pinned to the last bit: golden shots and beam
// spreads, compared as exact bit patterns, so that any change of compiler,
// flag or operation order that moves one bit of a result fails here.
//
// How the tables were made: a throwaway program called launchElectron and
// applyBeamSpread with each row's inputs and printed every result with
// printf("%a"); its output was pasted below. A failure here means the
// arithmetic changed; find out why before thinking of new values.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "physics/constants.h"
#include "physics/flight.h"
#include "random/spread.h"
#include "vector/3D_vector.h"

namespace {

/// The exact bits of a double, as a C++ hexadecimal float literal.
std::string hex(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

/// One shot without spread and the flight it must give, to the bit.
struct GoldenShot {
  const char* name;
  struct {
    double x;        ///< m
    double y;        ///< m
    double voltage;  ///< V
    std::int32_t budget;
  } launch;
  FlightEnd end;
  std::int64_t steps;
  Vector3d position;  ///< m, after the last step
  Vector3d velocity;  ///< m/s, after the last step
};

void PrintTo(const GoldenShot& shot, std::ostream* out) { *out << shot.name; }

// Across the window and the voltage range: the axis, the corners, beams at and
// a few millimetres off the field charge's x and y (the longest flights),
// electrons that turn back and escape, one that lands metres off axis, and a
// flight that spends its budget.
const GoldenShot goldenShots[] = {
    {"AxisAt1kV",
     {0, 0, 1000, stepBudget},
     FlightEnd::crossedDetectorPlane,
     3185,
     {-0x1.75d6045ebae4p-10, 0x1.64bf72504fe8p-11, 0x1.7213d896a8ap-13},
     {-0x1.90242b654c08fp+17, 0x1.7dd9c756d9eadp+16, 0x1.1d5336caa8f2bp+24}},
    {"AxisAt10kV",
     {0, 0, 10000, stepBudget},
     FlightEnd::crossedDetectorPlane,
     1008,
     {-0x1.2b3240de1c9p-13, 0x1.1d851ae0a46p-14, 0x1.fc88152c958p-12},
     {-0x1.fb816f6fc3349p+15, 0x1.e44eaf17c0767p+14, 0x1.c45d18685da05p+25}},
    {"AxisAt100V",
     {0, 0, 100, stepBudget},
     FlightEnd::crossedDetectorPlane,
     9722,
     {-0x1.e10a28815d08p-7, 0x1.cb0d1b6549ac8p-8, 0x1.be253f2f5f8p-15},
     {-0x1.343468d51dbaap+19, 0x1.261dd89050f94p+18, 0x1.5d3fb2fc097ffp+22}},
    {"AxisAt6_5VLandsFarOff",
     {0, 0, 6.5, stepBudget},
     FlightEnd::crossedDetectorPlane,
     23579,
     {-0x1.3663613ea0c99p+3, 0x1.283343fdf68c1p+2, 0x1.846f2bd6026p-11},
     {-0x1.4d4f4d8135195p+20, 0x1.3e12f6bc254f1p+19, 0x1.80de8db0d298ep+14}},
    {"AxisAt6VTurnsBack",
     {0, 0, 6, stepBudget},
     FlightEnd::escaped,
     23394,
     {-0x1.acf963c90f888p+10, 0x1.995d99d799d39p+9, -0x1.e240ccb9c3188p+6},
     {-0x1.418cb968d9135p+20, 0x1.32d9fff58a7a9p+19, -0x1.68f348b1a263p+16}},
    {"AxisAt1VTurnsBack",
     {0, 0, 1, stepBudget},
     FlightEnd::escaped,
     11987,
     {-0x1.25168fecc73c9p+8, 0x1.17b0e4013a259p+7, -0x1.e9ed632e6b1b1p+9},
     {-0x1.559692b5887f7p+17, 0x1.45f95c91a6888p+16, -0x1.1d5c24ecf90afp+19}},
    {"CornerAt1V",
     {-0.2, -0.2, 1, stepBudget},
     FlightEnd::escaped,
     10070,
     {-0x1.cb8090c78b918p+9, -0x1.3a7e199e289abp+9, -0x1.abaecbd2c396p+7},
     {-0x1.e758347601992p+18, -0x1.4d83d47932dd7p+18, -0x1.c4af655779371p+16}},
    {"CornerAt10kV",
     {0.2, 0.2, 10000, stepBudget},
     FlightEnd::crossedDetectorPlane,
     163,
     {0x1.99aa34ec72a7cp-3, 0x1.99b35c63f0d5ep-3, 0x1.4a83ccc7c5ecp-10},
     {0x1.9481012a21ba5p+12, 0x1.39bd61912094fp+13, 0x1.c4704ba2ceb7cp+25}},
    {"CornerAt100V",
     {-0.2, 0.2, 100, stepBudget},
     FlightEnd::crossedDetectorPlane,
     1252,
     {-0x1.a1c136ca8cc76p-3, 0x1.a0d7f813eaa81p-3, 0x1.15f549a69c1p-12},
     {-0x1.0397affa28688p+16, 0x1.cd2d73581a277p+15, 0x1.663a8a84abe3ep+22}},
    {"CornerAt5V",
     {0.2, -0.2, 5, stepBudget},
     FlightEnd::crossedDetectorPlane,
     8251,
     {0x1.438befadb6128p-2, -0x1.5ab74b89aaba1p-2, 0x1.a594a44785p-16},
     {0x1.68c3c80334c36p+18, -0x1.af27dff4fd134p+18, 0x1.b7dbc30a5b644p+19}},
    {"WindowAt100V",
     {0.1, -0.05, 100, stepBudget},
     FlightEnd::crossedDetectorPlane,
     11519,
     {0x1.dd7f255ab86ecp-4, -0x1.e13128d659f14p-5, 0x1.1db4bb0e6c8p-15},
     {0x1.64734c4501866p+19, -0x1.77d9c53903f55p+18, 0x1.5bf6c33a4d465p+22}},
    {"AtTheChargeAt10kV",
     {chargePosition.x, chargePosition.y, 10000, stepBudget},
     FlightEnd::escaped,
     1186198,
     {0x1.bd4082a70ecd2p-5, -0x1.a8e63db71ab3ep-6, -0x1.148517fd5e35ap+12},
     {0x0p+0, 0x0p+0, -0x1.c47fda13cecf6p+25}},
    {"AtTheChargeAt1kV",
     {chargePosition.x, chargePosition.y, 1000, stepBudget},
     FlightEnd::escaped,
     375118,
     {0x1.bd4082a70ecd2p-5, -0x1.a8e63db71ab3ep-6, -0x1.acb9b6d3bf1a4p+10},
     {0x0p+0, 0x0p+0, -0x1.1e3258732ebcep+24}},
    {"Charge3mmOffAt1kV",
     {chargePosition.x + 0.003, chargePosition.y, 1000, stepBudget},
     FlightEnd::crossedDetectorPlane,
     69256,
     {0x1.6728c534a73b7p-4, -0x1.a8e63db71ab3ep-6, 0x1.112f82fdc88p-15},
     {0x1.21d90fe7c6e7bp+22, 0x0p+0, 0x1.13e96ab3a65afp+24}},
    {"Charge2mmOffAt100V",
     {chargePosition.x, chargePosition.y - 0.002, 100, stepBudget},
     FlightEnd::escaped,
     109520,
     {0x1.bd4082a70ecd2p-5, -0x1.bf52cc18eb4c2p+11, -0x1.3da20e77ad99ap+11},
     {0x0p+0, -0x1.27479adcf0278p+22, -0x1.a3532e7eda64p+21}},
    {"Charge1mmOffAt20V",
     {chargePosition.x - 0.001, chargePosition.y - 0.001, 20, stepBudget},
     FlightEnd::escaped,
     53010,
     {-0x1.cbeb590e69532p+7, -0x1.cc147448817cep+7, -0x1.147b1797331bep+11},
     {-0x1.0b099413b69f1p+18, -0x1.0b099413b69f1p+18, -0x1.40f72a997903dp+21}},
    {"BudgetSpent",
     {0, 0, 1000, 1000},
     FlightEnd::budgetSpent,
     2000,
     {-0x1.94c70f140778p-12, 0x1.82466a3a43bp-13, -0x1.bf06e762c0d74p-4},
     {-0x1.d29e52b8ccdcbp+16, 0x1.bd4a06e3cbe3p+15, 0x1.1c5ce1b12e6bdp+24}},
};

class GoldenFlight : public testing::TestWithParam<GoldenShot> {};

TEST_P(GoldenFlight, LandsOnTheSameBits) {
  const GoldenShot& shot = GetParam();
  const Flight flight =
      launchElectron(shot.launch.x, shot.launch.y, shot.launch.voltage, shot.launch.budget);
  EXPECT_EQ(flight.end, shot.end);
  EXPECT_EQ(flight.steps, shot.steps);
  EXPECT_EQ(hex(flight.position.x), hex(shot.position.x));
  EXPECT_EQ(hex(flight.position.y), hex(shot.position.y));
  EXPECT_EQ(hex(flight.position.z), hex(shot.position.z));
  EXPECT_EQ(hex(flight.velocity.x), hex(shot.velocity.x));
  EXPECT_EQ(hex(flight.velocity.y), hex(shot.velocity.y));
  EXPECT_EQ(hex(flight.velocity.z), hex(shot.velocity.z));
}

INSTANTIATE_TEST_SUITE_P(Shots, GoldenFlight, testing::ValuesIn(goldenShots),
                         [](const testing::TestParamInfo<GoldenShot>& shot) {
                           return std::string(shot.param.name);
                         });

/// One beam spread and where it must move the beam, to the bit.
struct GoldenSpread {
  double x;  ///< m, as entered
  double y;  ///< m, as entered
  std::uint32_t seed;
  double spreadX;  ///< m
  double spreadY;  ///< m
};

// Seeds from 0 to 2^32 - 1, from the axis, the corners and the charge's x and y.
const GoldenSpread goldenSpreads[] = {
    {0, 0, 0, 0x1.26557e34059d2p-11, 0x1.3d83a886ae8c9p-13},
    {0, 0, 1, -0x1.2039aee0b20fp-12, -0x1.6fc1319fe72f9p-11},
    {0, 0, 42, -0x1.207b3944f3439p-12, 0x1.0e3c416bb9dcdp-12},
    {0.01, -0.02, 1627, 0x1.4848e7c777bb2p-7, -0x1.47cf6cbd7aa2dp-6},
    {-0.2, 0.2, 12345, -0x1.98fd99b5367f1p-3, 0x1.99a49108bf897p-3},
    {0.2, -0.2, 1234567, 0x1.975ef9648e731p-3, -0x1.9a2a3ef15dc29p-3},
    {chargePosition.x, chargePosition.y, 123456789, 0x1.ba801d56dea6fp-5, -0x1.a585eb28540bep-6},
    {0.1, -0.05, 0x80000000, 0x1.972cc5a8aa1bp-4, -0x1.9f55646e14b8p-5},
    {0, 0, 0xffffffff, 0x1.4740e3de96321p-14, -0x1.fad8176d21a31p-12},
};

TEST(GoldenSpread, MovesTheBeamToTheSameBits) {
  for (const GoldenSpread& golden : goldenSpreads) {
    SCOPED_TRACE("seed " + std::to_string(golden.seed));
    const Vector3d spread = applyBeamSpread({golden.x, golden.y, 0}, beamSpreadSigma, golden.seed);
    EXPECT_EQ(hex(spread.x), hex(golden.spreadX));
    EXPECT_EQ(hex(spread.y), hex(golden.spreadY));
    EXPECT_EQ(hex(spread.z), hex(0));
  }
}

}  // namespace
