#include "physics/lanes.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "physics/charge.h"
#include "physics/constants.h"
#include "physics/flight.h"
#include "physics/models.h"
#include "physics/mystery.h"
#include "physics/run_shot.h"
#include "support/flights.h"

/// Test names and messages show an engine by its name.
void PrintTo(LaneEngine engine, std::ostream* out) { *out << laneEngineName(engine); }

namespace {

/// The shots of a vector, fed in order; the flights land in their slots.
class VectorFeed : public ShotFeed {
 public:
  explicit VectorFeed(std::vector<LaneShot> shots)
      : shots_(std::move(shots)), flights_(shots_.size()), finished_(shots_.size(), 0) {}

  bool next(LaneShot& shot) override {
    if (next_ == shots_.size()) {
      return false;
    }
    shot = shots_[next_++];
    return true;
  }
  void finish(std::int64_t index, const Flight& flight) override {
    const auto slot = static_cast<std::size_t>(index);
    flights_.at(slot) = flight;
    ++finished_.at(slot);
  }

  const std::vector<Flight>& flights() const { return flights_; }
  const std::vector<int>& finished() const { return finished_; }

 private:
  std::vector<LaneShot> shots_;
  std::size_t next_ = 0;
  std::vector<Flight> flights_;
  std::vector<int> finished_;
};

/// The bits of a double, so that NaNs and signed zeros compare too.
std::uint64_t bits(double value) {
  std::uint64_t b = 0;
  std::memcpy(&b, &value, sizeof b);
  return b;
}

/// Expects two flights to agree to the last bit.
void expectSameFlight(const Flight& lane, const Flight& scalar, const std::string& what) {
  EXPECT_TRUE(sameFlight(lane, scalar)) << what;
}

LaneShot beamShot(double x, double y, double voltage) {
  return {0, {x, y, launchZ}, {0, 0, launchSpeed(voltage)}};
}

/// Numbers shots 0, 1, 2, ... in order.
std::vector<LaneShot> numbered(std::vector<LaneShot> shots) {
  for (std::size_t k = 0; k < shots.size(); ++k) {
    shots[k].index = static_cast<std::int64_t>(k);
  }
  return shots;
}

/// A seeded mix of long and short flights, so that lanes retire and refill at
/// different times: beams across the window from 1 V to 10 kV, beams within a
/// few millimetres of the charge's x and y, flights that start off axis or
/// backwards and escape, and the longest flight of all (the charge's own x and
/// y at 10 kV, 1.19 million steps) among them.
std::vector<LaneShot> seededShots() {
  std::mt19937_64 random(20261220);
  std::uniform_real_distribution<double> window(-detectorHalfWidth, detectorHalfWidth);
  std::uniform_real_distribution<double> nearCharge(-0.003, 0.003);
  std::uniform_real_distribution<double> decades(0, 4);
  std::vector<LaneShot> shots;
  for (int k = 0; k < 400; ++k) {
    const double voltage = std::pow(10.0, decades(random));
    // The coordinates drawn in two statements: the order of function
    // arguments is unspecified.
    const double x = k % 4 == 3 ? chargePosition.x + nearCharge(random) : window(random);
    const double y = k % 4 == 3 ? chargePosition.y + nearCharge(random) : window(random);
    shots.push_back(beamShot(x, y, voltage));
    if (k % 50 == 7) {
      // Sideways or backwards: far from the detector, these escape.
      shots.push_back({0, {window(random), window(random), launchZ}, {3e6, -2e6, -1e7 * voltage}});
    }
    if (k == 200) {
      shots.push_back(beamShot(chargePosition.x, chargePosition.y, 10000));
      shots.push_back(beamShot(chargePosition.x, chargePosition.y, 1000));
    }
  }
  return numbered(shots);
}

/// Flies the shots with the engine and holds every flight against fly.
void expectSameAsComputeFlight(const std::vector<LaneShot>& shots, std::int32_t budget,
                               LaneEngine engine) {
  VectorFeed feed(shots);
  flyShots(feed, budget, engine);
  for (std::size_t k = 0; k < shots.size(); ++k) {
    ASSERT_EQ(feed.finished()[k], 1) << "shot " << k;
    expectSameFlight(
        feed.flights()[k],
        fly({shots[k].position, shots[k].velocity}, {ModelChoice{}, FieldCharge{}, budget}),
        "shot " + std::to_string(k));
  }
}

/// Every engine this CPU runs, for the tests that hold them against the scalar flight.
class EveryEngine : public testing::TestWithParam<LaneEngine> {};

std::string engineName(const testing::TestParamInfo<LaneEngine>& info) {
  return laneEngineName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Lanes, EveryEngine, testing::ValuesIn(supportedLaneEngines()), engineName);

TEST(LaneEngines, SeededShotsCrossEscapeAndFlyTheLongestFlight) {
  std::set<FlightEnd> ends;
  std::int64_t longest = 0;
  for (const LaneShot& shot : seededShots()) {
    const Flight flight = fly({shot.position, shot.velocity}, FlightSetup{});
    ends.insert(flight.end);
    longest = std::max(longest, flight.steps);
  }
  EXPECT_EQ(ends, (std::set{FlightEnd::crossedDetectorPlane, FlightEnd::escaped}));
  EXPECT_GT(longest, 1'000'000);
}

TEST_P(EveryEngine, FliesSeededShotsToTheBitsOfComputeFlight) {
  expectSameAsComputeFlight(seededShots(), stepBudget, GetParam());
}

/// A model and a field charge for the engines to fly.
struct ModelCase {
  const char* name;
  ModelChoice model;
  FieldCharge charge;
};

/// Another charge: larger, nearer the axis and farther from the detector.
constexpr FieldCharge otherCharge{{0.02, 0.03, -0.3}, -2.5e-10};

TEST_P(EveryEngine, FliesEveryModelAndChargeToTheBitsOfTheScalarFlight) {
  const ModelCase cases[] = {
      {"landing on the plane", {true, false}, FieldCharge{}},
      {"relativistic", {false, true}, FieldCharge{}},
      {"relativistic, landing on the plane", {true, true}, FieldCharge{}},
      {"classical, another charge", {false, false}, otherCharge},
      {"relativistic and landed, another charge", {true, true}, otherCharge},
  };
  // Every third seeded shot slower than light (the backward ones are not),
  // and the longest flight.
  std::vector<LaneShot> shots;
  const std::vector<LaneShot> seeded = seededShots();
  for (std::size_t k = 0; k < seeded.size(); ++k) {
    if ((k % 3 == 0 || seeded[k].position.x == chargePosition.x) &&
        seeded[k].velocity.magnitude() < speedOfLight / 2) {
      shots.push_back(seeded[k]);
    }
  }
  shots = numbered(shots);
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    VectorFeed feed(shots);
    flyShots(feed, stepBudget, GetParam(), c.model, c.charge);
    for (std::size_t k = 0; k < shots.size(); ++k) {
      ASSERT_EQ(feed.finished()[k], 1) << "shot " << k;
      expectSameFlight(feed.flights()[k],
                       fly({shots[k].position, shots[k].velocity}, {c.model, c.charge}),
                       "shot " + std::to_string(k));
    }
  }
}

/// A flight that ends on the last step a budget allows, with that budget.
struct BudgetEdge {
  const char* name;
  LaneShot shot;
  FlightEnd end;  ///< how it ends with the full budget
};

/// A budget whose last allowed step is the step on which the flight ends,
/// found by nudging the launch until the flight takes an even number of steps.
std::pair<LaneShot, std::int32_t> endingOnTheLastStep(LaneShot shot, FlightEnd end) {
  for (int nudge = 0; nudge < 100; ++nudge) {
    const Flight flight = fly({shot.position, shot.velocity}, FlightSetup{});
    EXPECT_EQ(flight.end, end);
    if (flight.steps % 2 == 0) {
      return {shot, static_cast<std::int32_t>(flight.steps / 2)};
    }
    shot.position.x += 1e-4;
    shot.velocity = shot.velocity * 1.01;
  }
  ADD_FAILURE() << "no launch found that ends after an even number of steps";
  return {shot, 0};
}

TEST_P(EveryEngine, EndsFlightsOnTheLastAllowedStepAsComputeFlight) {
  const BudgetEdge edges[] = {
      {"crossing", beamShot(0.01, 0.02, 1000), FlightEnd::crossedDetectorPlane},
      {"escape", {0, {0.01, 0, launchZ}, {0, 2e5, -4e5}}, FlightEnd::escaped},
  };
  for (const BudgetEdge& edge : edges) {
    SCOPED_TRACE(edge.name);
    const auto [shot, budget] = endingOnTheLastStep(edge.shot, edge.end);
    const Flight scalar =
        fly({shot.position, shot.velocity}, {ModelChoice{}, FieldCharge{}, budget});
    // A crossing on the last allowed step still counts; an escape on it does
    // not: the budget comes first.
    EXPECT_EQ(scalar.end, edge.end == FlightEnd::escaped ? FlightEnd::budgetSpent : edge.end);
    EXPECT_EQ(scalar.steps, 2 * static_cast<std::int64_t>(budget));
    // Alone, among longer flights, and among shorter ones, with one step less
    // and one more allowed.
    for (const std::int32_t b : {budget - 1, budget, budget + 1}) {
      const LaneShot longer = beamShot(chargePosition.x + 0.002, chargePosition.y, 1000);
      const LaneShot shorter = beamShot(-0.1, 0.1, 10);
      expectSameAsComputeFlight(numbered({shot}), b, GetParam());
      expectSameAsComputeFlight(numbered({longer, shot, longer, longer, shot, longer}), b,
                                GetParam());
      expectSameAsComputeFlight(
          numbered({shorter, shot, shorter, shorter, shorter, shot, shorter, shorter}), b,
          GetParam());
    }
  }
}

TEST_P(EveryEngine, AnswersFlightsWithoutStepsAsComputeFlight) {
  const std::vector<LaneShot> shots = numbered({
      beamShot(0, 0, 1000),
      {0, {0, 0, -2000}, {0, 0, 1e7}},          // launched beyond the escape radius
      {0, {0, 0, -escapeRadius}, {0, 0, 1e7}},  // on it: the flight goes on
      beamShot(chargePosition.x, chargePosition.y, 10),
      {0, {600, -900, 0}, {0, 0, 0}},
  });
  for (const std::int32_t budget : {0, -1, 1, 1000}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    expectSameAsComputeFlight(shots, budget, GetParam());
  }
}

/// A whole run's bits: FNV-1a over each flight's landing, velocity, steps and
/// end, in shot order.
std::uint64_t runHash(const std::vector<Flight>& flights) {
  std::uint64_t hash = 14695981039346656037u;
  const auto add = [&hash](std::uint64_t word) {
    for (int byte = 0; byte < 8; ++byte) {
      hash = (hash ^ ((word >> (8 * byte)) & 0xff)) * 1099511628211u;
    }
  };
  for (const Flight& flight : flights) {
    for (const double value : {flight.position.x, flight.position.y, flight.position.z,
                               flight.velocity.x, flight.velocity.y, flight.velocity.z}) {
      add(bits(value));
    }
    add(static_cast<std::uint64_t>(flight.steps));
    add(static_cast<std::uint64_t>(flight.end));
  }
  return hash;
}

TEST_P(EveryEngine, WholeRunsKeepTheirPinnedBitsInEveryModelAndCharge) {
  // The golden table pins the console's model shot by shot; this table pins
  // whole runs of beam-scan's shots (seed 2026, 24 shots aimed at (4, -2) cm
  // at 1000 V) in every model and three charges: the console's, one placed
  // (2, -3, -20) cm at -120 pC, and mystery 2718's. Every engine lands on
  // the same bits, so one hash per run holds for all.
  const FieldCharge console;
  const FieldCharge placed{{0.02, -0.03, -0.2}, -120e-12};
  const FieldCharge hidden = mysteryCharge(2718);
  struct PinnedRun {
    const char* name;
    bool relativistic;
    bool landOnPlane;
    const FieldCharge& charge;
    std::uint64_t hash;
  };
  const PinnedRun runs[] = {
      {"classical", false, false, console, 0xb1b800c57260e766},
      {"classical, placed", false, false, placed, 0x4bd478d1736c53b4},
      {"classical, mystery", false, false, hidden, 0x514a03bac3cdb3a3},
      {"plane", false, true, console, 0xa98b5e677ec0ce5a},
      {"plane, placed", false, true, placed, 0x2dcfcdc06bdcc13f},
      {"plane, mystery", false, true, hidden, 0x50cab34f1c25ddee},
      {"relativistic", true, false, console, 0xdb266b792cc1b03b},
      {"relativistic, placed", true, false, placed, 0x932890f788f0dee0},
      {"relativistic, mystery", true, false, hidden, 0x6d55d741d593cc56},
      {"relativistic plane", true, true, console, 0x1afd9c0010326a2f},
      {"relativistic plane, placed", true, true, placed, 0xf45022e4d0ffeae4},
      {"relativistic plane, mystery", true, true, hidden, 0x7373c75abfdb6340},
  };
  for (const PinnedRun& run : runs) {
    ModelChoice model;
    model.relativistic = run.relativistic;
    model.landOnPlane = run.landOnPlane;
    std::vector<LaneShot> shots;
    for (std::int64_t k = 0; k < 24; ++k) {
      const RunShot shot = runShot(2026, k, 0.04, -0.02, 1000, model);
      shots.push_back({k, shot.launch.position, shot.launch.velocity});
    }
    VectorFeed feed(shots);
    flyShots(feed, stepBudget, GetParam(), model, run.charge);
    char hash[19];
    std::snprintf(hash, sizeof hash, "0x%016llx",
                  static_cast<unsigned long long>(runHash(feed.flights())));
    EXPECT_EQ(runHash(feed.flights()), run.hash) << run.name << ": " << hash;
  }
}

TEST_P(EveryEngine, FliesAnEmptyFeed) {
  VectorFeed feed({});
  flyShots(feed, stepBudget, GetParam());
  EXPECT_TRUE(feed.flights().empty());
}

/// What a function writes on standard error before it ends the process.
std::string dyingWords(void (*die)()) {
  int pipeEnds[2];
  EXPECT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    die();
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string words;
  char buffer[256];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    words.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  return words;
}

/// The literal text as an extended regular expression.
std::string literally(const std::string& text) {
  std::string pattern;
  for (const char c : text) {
    if (std::strchr(".[]()*+?{}|^$\\", c) != nullptr) {
      pattern += '\\';
    }
    pattern += c;
  }
  return pattern;
}

/// Launches that divide by zero in their first step: one at the charge (the
/// first field), and one whose predicted position is exactly the charge's (the
/// second field). A step reaches the charge only from beyond stepLengthScale,
/// where it may be as long as the distance.
std::vector<LaneShot> zeroDivisorShots() {
  std::vector<LaneShot> shots{{0, chargePosition, {0, 0, 1e7}}};
  for (int attempt = 0; attempt < 50; ++attempt) {
    const double distance = 2 * stepLengthScale * std::pow(1.1, attempt);
    const Vector3d position{chargePosition.x, chargePosition.y, chargePosition.z - distance};
    const Vector3d rel = position - chargePosition;
    const double dt = velocityStep / electricAcceleration(rel).magnitude();
    const Vector3d velocity{0, 0, -rel.z / dt};
    EXPECT_EQ(flightStepTime(rel, velocity, fieldCharge), dt);
    if ((rel + velocity * dt).magnitudeSquared() == 0) {
      shots.push_back({0, position, velocity});
      return shots;
    }
  }
  ADD_FAILURE() << "no launch found whose predicted position is the charge's";
  return shots;
}

TEST_P(EveryEngine, DiesOnAZeroDivisorWithTheVectorsOwnDiagnostic) {
  for (const LaneShot& deadly : zeroDivisorShots()) {
    static LaneShot dying;
    dying = deadly;
    const std::string diagnostic = dyingWords([] {
      fly({dying.position, dying.velocity}, FlightSetup{});
    });
    ASSERT_NE(diagnostic.find("Assertion `value!=0' failed"), std::string::npos) << diagnostic;
    // Among other flights, in a lane of its own.
    std::vector<LaneShot> shots;
    shots.reserve(20);
    for (int k = 0; k < 20; ++k) {
      shots.push_back(k == 5 ? deadly : beamShot(0.001 * k, 0, 1000));
    }
    VectorFeed feed(numbered(shots));
    const LaneEngine engine = GetParam();
    EXPECT_DEATH(flyShots(feed, stepBudget, engine), "^" + literally(diagnostic) + "$");
  }
}

TEST(LaneEngines, HaveNamesAndLaneCounts) {
  for (const LaneEngine engine : supportedLaneEngines()) {
    EXPECT_EQ(laneEngineFromName(laneEngineName(engine)), engine);
    EXPECT_TRUE(isLaneEngineSupported(engine));
  }
  EXPECT_EQ(supportedLaneEngines().front(), LaneEngine::scalar);
  EXPECT_EQ(laneEngineFromName("avx"), std::nullopt);
  EXPECT_EQ(laneCount(LaneEngine::scalar), 1);
  EXPECT_EQ(laneCount(LaneEngine::portable), 4);
  EXPECT_EQ(laneCount(LaneEngine::simd128), 8);
  EXPECT_EQ(laneCount(LaneEngine::sse2), 8);
  EXPECT_EQ(laneCount(LaneEngine::avx2), 16);
  EXPECT_EQ(laneCount(LaneEngine::avx512), 16);
}

/// Sets an environment variable for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (old_.empty()) {
      unsetenv(name_);
    } else {
      setenv(name_, old_.c_str(), 1);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::string old_;
};

TEST(LaneEngines, AreSelectedByTheEnvironmentOrAsTheFastest) {
  {
    const ScopedVariable unset(laneEngineVariable, "");
    EXPECT_EQ(selectedLaneEngine(), supportedLaneEngines().back());
  }
  for (const LaneEngine engine : supportedLaneEngines()) {
    const ScopedVariable forced(laneEngineVariable, laneEngineName(engine));
    EXPECT_EQ(selectedLaneEngine(), engine);
  }
  const ScopedVariable bad(laneEngineVariable, "avx1024");
  try {
    selectedLaneEngine();
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(),
                 "ELECTRON_BEAM_ENGINE=avx1024: not an engine (scalar, portable, sse2, avx2, "
                 "avx512 or simd128)");
  }
}

TEST(LaneEngines, RefuseAnEngineThatTheCpuCannotRun) {
  for (const auto engine :
       {LaneEngine::sse2, LaneEngine::avx2, LaneEngine::avx512, LaneEngine::simd128}) {
    if (!isLaneEngineSupported(engine)) {
      VectorFeed feed({beamShot(0, 0, 1000)});
      EXPECT_THROW(flyShots(feed, stepBudget, engine), std::invalid_argument);
      const ScopedVariable forced(laneEngineVariable, laneEngineName(engine));
      EXPECT_THROW(selectedLaneEngine(), std::invalid_argument);
    }
  }
}

#if defined(__x86_64__)
/// The disassembly of this test program.
std::string disassembly() {
  char self[4096] = {};
  EXPECT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string command =
      std::string(OBJDUMP_PROGRAM) + " -d -C --no-show-raw-insn '" + self + "' 2>/dev/null";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      text.append(buffer, n);
    }
    pclose(pipe);
  }
  return text;
}

TEST(LaneEngines, UseNoFusedMultiplyAdd) {
  const std::string objdump = OBJDUMP_PROGRAM;
  if (objdump.empty() || objdump.find("NOTFOUND") != std::string::npos) {
    GTEST_SKIP() << "objdump not found";
  }
  const std::string code = disassembly();
  if (code.empty()) {
    GTEST_SKIP() << objdump << " gave no disassembly";
  }
  // Each engine's kernels, one per motion over every lane and over the first
  // register: the instantiations of laneKernel with its Ops.
  const struct {
    const char* ops;
    bool vectors;  ///< whose arithmetic is in vector registers
  } engines[] = {{"Portable", false}, {"Sse2", true}, {"Avx2", true}, {"Avx512", true}};
  for (const auto& engine : engines) {
    SCOPED_TRACE(engine.ops);
    const std::string label =
        std::string(" <double (anonymous namespace)::laneKernel<(anonymous namespace)::") +
        engine.ops + ", ";
    int kernels = 0;
    for (std::size_t start = code.find(label); start != std::string::npos;
         start = code.find(label, start + 1)) {
      // A function runs from its label line ("... <name>:") to the next blank
      // line; other lines name it in jumps.
      const std::size_t lineEnd = code.find('\n', start);
      if (code.compare(lineEnd - 2, 2, ">:") != 0) {
        continue;
      }
      const std::string body = code.substr(start, code.find("\n\n", start) - start);
      SCOPED_TRACE(body.substr(0, body.find('\n')));
      ++kernels;
      if (engine.vectors) {
        EXPECT_NE(body.find("divpd"), std::string::npos) << "no vector division";
        EXPECT_NE(body.find("sqrtpd"), std::string::npos) << "no vector square root";
      }
      for (const char* fused : {"vfmadd", "vfmsub", "vfnmadd", "vfnmsub"}) {
        EXPECT_EQ(body.find(fused), std::string::npos) << fused;
      }
    }
    EXPECT_EQ(kernels, 4) << "kernels in the disassembly";
  }
}
#endif

}  // namespace
