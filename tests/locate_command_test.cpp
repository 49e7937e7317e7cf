// beam-scan locate, reveal and the charge options as a user meets them: the
// built programs with arguments, and their output.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/programs.h"
#include "support/run_command.h"

namespace {

/// A file's name in the test's folder.
std::string temporaryPath(const std::string& name) { return testing::TempDir() + name; }

// Binary mode writes the bytes as given, so the byte-order mark and newlines in the cases reach
// the program unchanged. Opening truncates the file, which lets a loop reuse one path for case
// after case. The temporary stream closes at the end of the statement, so the text is on disk
// before the next command runs.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

/// The parts of text between separators.
std::vector<std::string> splitFields(const std::string& text, char separator = ',') {
  std::vector<std::string> fields;
  std::istringstream in(text);
  // getline gives no final empty field: "a,b," splits into two parts, and a table that ends in a
  // newline has no empty last row. The row count of 5 in the CSV test rests on this.
  for (std::string field; std::getline(in, field, separator);) {
    fields.push_back(field);
  }
  return fields;
}

/// The value and error of "name = value ± error unit" in a report.
std::pair<double, double> estimate(const std::string& report, const std::string& name) {
  // The leading newline ties the name to the start of a line, so a name inside other text does not
  // match. The value may carry a minus sign, the error may not, and the space after it stands
  // before the unit.
  const std::regex line("\n" + name + " = ([-0-9.]+) \u00b1 ([0-9.]+) ");
  std::smatch match;
  EXPECT_TRUE(std::regex_search(report, match, line)) << name << " in\n" << report;
  // Without a match the groups are empty and std::stod would throw, so a pair of zeros is returned
  // after the failed expectation. The caller's 2-error test then fails as well, since no true
  // value is 0.
  return match.empty() ? std::make_pair(0.0, 0.0)
                       : std::make_pair(std::stod(match[1]), std::stod(match[2]));
}

TEST(LocateCommand, FindsTheConsolesChargeFromATranscriptOfItsSession) {
  // 60 shots at 12 aims and 5 voltages, typed into the console program, each
  // with its own spread seed from the clock, saved as its output.
  std::string input;
  // Clock readings for the console's process, one per shot, separated by commas.
  std::string instants;
  int shot = 0;
  for (const double voltage : {30.0, 100.0, 300.0, 1000.0, 3000.0}) {
    for (int k = 0; k < 12; ++k) {
      const double angle = 2 * M_PI * k / 12;
      // The radius cycles through 5, 8 and 11 cm while the angle steps by 30 degrees, so the aims
      // surround the charge at mixed distances.
      const double radius = 5 + 3 * (k % 3);  // cm from the charge's foot, about
      char line[96];
      // The console reads voltage, x and y on a line each. For k = 0 the aim is 5.4 + 5 = 10.4 and
      // -2.6; for k = 1 it is 5.4 + 8 cos 30° = 12.3 and -2.6 + 8 sin 30° = 1.4.
      std::snprintf(line, sizeof line, "%g\n%.1f\n%.1f\n", voltage, 5.4 + radius * std::cos(angle),
                    -2.6 + radius * std::sin(angle));
      input += line;
      // The readings are 7919 ns apart, so no two shots share one: the first ends in 1000003, the
      // second in 1007922. The ULL suffix keeps the arithmetic in 64 bits.
      instants += (shot == 0 ? "" : ",") + std::to_string(1766000000001000003ULL + 7919ULL * shot);
      ++shot;
    }
  }
  // The preloaded library and its list of instants replace the real clock, so the session's seeds,
  // and with them the transcript, repeat from run to run. FIXED_CLOCK_LIBRARY must be a string
  // literal, because it is joined to "LD_PRELOAD=" by the compiler.
  const ProgramRun console =
      runCommand({ELECTRON_BEAM_PROGRAM}, input, Input::text, Output::file,
                 {"LD_PRELOAD=" FIXED_CLOCK_LIBRARY, "FIXED_CLOCK_NS=" + instants});
  ASSERT_EQ(console.exitStatus, 0);
  const std::string transcript = temporaryPath("console-session.txt");
  writeText(transcript, console.output);
  const ProgramRun run = beamScan({"locate", transcript});
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
  EXPECT_NE(run.output.find("beam-scan locate: 60 shots from 1 file (1 transcript)"),
            std::string::npos)
      << run.output;
  // The console's charge: (5.435205, -2.59338, -11.50416) cm, -86.2193 pC.
  const double truth[4] = {5.435205, -2.59338, -11.50416, -86.2193};
  const char* names[4] = {"x", "y", "z", "Q"};
  for (int i = 0; i < 4; ++i) {
    const auto [value, error] = estimate(run.output, names[i]);
    // The tolerance is twice the error that the report itself states, so this checks the value and
    // the size of its error together. An error that came out too small would fail here too.
    EXPECT_LE(std::fabs(value - truth[i]), 2 * error) << names[i] << "\n" << run.output;
  }
  std::remove(transcript.c_str());
}

TEST(LocateCommand, ReadsWhatShotsWritesAndReportsTheFit) {
  // Six settings around a charge placed and sized by the options, 30 shots each;
  // at 30 V from (-4, -3) cm no electron is detected.
  const char* settings[6][3] = {{"30", "8", "-3"},   {"30", "-4", "-3"}, {"100", "2", "4"},
                                {"100", "2", "-10"}, {"300", "9", "3"},  {"300", "-5", "-9"}};
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    // The path is stored before the run because files.back() is also the --measurements argument
    // below. The list later serves as input to locate and for the clean-up.
    files.push_back(temporaryPath("measurements-" + std::to_string(i) + ".csv"));
    const ProgramRun shots =
        beamScan({"shots", "--voltage", settings[i][0], "--x", settings[i][1], "--y",
                  settings[i][2], "--count", "30", "--seed", std::to_string(i), "--charge-at",
                  "2,-3,-20", "--charge", "-120", "--measurements", files.back()});
    ASSERT_EQ(shots.exitStatus, 0) << shots.errors;
    EXPECT_NE(shots.output.find("field charge: (x, y, z) = (2, -3, -20) cm, Q = -120 pC\n"),
              std::string::npos);
  }
  const std::string csv = readFile(files[0]);
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "voltage_V,aim_x_cm,aim_y_cm,landing_x_cm,landing_y_cm");
  // One header line and 30 shots, each ended by a newline. This is the 30 V setting at (8, -3).
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 31);
  const std::string parameters = temporaryPath("parameters.csv");
  std::vector<std::string> arguments{"locate", "--csv", parameters};
  arguments.insert(arguments.end(), files.begin(), files.end());
  const ProgramRun run = beamScan(arguments);
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
  // The counts follow from the settings: 6 files of 30 shots make 180, and the one setting without
  // a detected electron takes 30 away, leaving 150 at 5 settings. Each text is searched for on its
  // own, so their order in the report is not checked.
  for (const char* line :
       {"beam-scan locate: 180 shots from 6 files (0 transcripts): 150 detected, 30 not detected\n",
        "correlation:\n", "chi-square: ",
        "shots used: 150 detected at 5 settings; not detected: 30\n", "next shot: V = "}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  }
  const std::string table = readFile(parameters);
  // Each parameter's value, error and row of the covariance matrix, whose
  // diagonal is the error squared.
  const std::vector<std::string> rows = splitFields(table, '\n');
  // The header and four parameters. The assertion must stop the test here, as the loop below
  // indexes the rows without a check.
  ASSERT_EQ(rows.size(), 5U) << table;
  EXPECT_EQ(rows[0],
            "parameter,value,error,unit,covariance_x_cm,covariance_y_cm,covariance_z_cm,"
            "covariance_charge_pC");
  const char* names[4] = {"x_cm", "y_cm", "z_cm", "charge_pC"};
  for (int i = 0; i < 4; ++i) {
    // Row 0 is the header, so parameter i is in row i + 1.
    const std::vector<std::string> fields = splitFields(rows[static_cast<std::size_t>(i) + 1]);
    ASSERT_EQ(fields.size(), 8U) << table;
    EXPECT_EQ(fields[0], names[i]);
    const double error = std::stod(fields[2]);
    // Fields 0 to 3 are name, value, error and unit, so the covariances begin at field 4 and the
    // diagonal of parameter i is field 4 + i: for z, i = 2 and field 6. Dividing by the squared
    // error makes the tolerance relative, which suits both cm and pC. It also needs the CSV to
    // carry nearly all the digits of a double.
    EXPECT_NEAR(std::stod(fields[4 + static_cast<std::size_t>(i)]) / (error * error), 1, 1e-12);
  }
  for (const std::string& file : files) {
    std::remove(file.c_str());
  }
  std::remove(parameters.c_str());
}

TEST(ShotsCommand, MeasurementsWriteTheAimAsTyped) {
  // The flight takes the aim in metres (7 cm as 0.07 m); the measurements
  // give it back as typed, in the CSV's number form, not as 0.07 m times 100.
  struct Case {
    const char* x;
    const char* y;
    const char* written;  // the row's aim fields
  };
  const std::string file = temporaryPath("aim-as-typed.csv");
  // 3.3 has no exact double, and 17 digits show the nearest one as 3.2999999999999998. In doubles
  // 0.07 times 100 is 7.000000000000001, so the first case fails if the aim is converted back from
  // metres. The third keeps the sign of a negative zero.
  for (const Case& c : {Case{"7", "3.3", "7,3.2999999999999998"},
                        Case{"-0.07", "19.99", "-0.070000000000000007,19.989999999999998"},
                        Case{"-0", "-20", "-0,-20"}}) {
    const ProgramRun shots = beamScan({"shots", "--voltage", "500", "--x", c.x, "--y", c.y,
                                       "--count", "2", "--seed", "1", "--measurements", file});
    ASSERT_EQ(shots.exitStatus, 0) << shots.errors;
    const std::string csv = readFile(file);
    // Compares the start of the first data row, up to the comma after the aim. For "-0,-20" that
    // is 4 + 6 + 1 = 11 characters, "500,-0,-20,". The closing comma matters: without it a longer
    // number with the same beginning would pass.
    EXPECT_EQ(
        csv.substr(csv.find('\n') + 1, std::string("500,").size() + std::strlen(c.written) + 1),
        std::string("500,") + c.written + ',')
        << csv;
  }
  std::remove(file.c_str());
}

TEST(LocateCommand, RefusesAFitThatEndsOnTheRegionsEdge) {
  // Every 30 V shot misses, and one voltage cannot tell a deep charge from a
  // large one: the fit ran to the gun (z = -981 cm, Q = -5 pC, p = 0.997)
  // and said so with status 0. The truth is (1.7576, -0.8924, -36.35) cm,
  // -251.8 pC.
  std::vector<std::string> arguments{"locate"};
  // Runs on through both loops, so the ten files have different names and the ten runs different
  // seeds.
  int k = 0;
  for (const char* voltage : {"30", "1000"}) {
    for (const char* aim : {"-10,-10", "10,-10", "-10,10", "10,10", "0,0"}) {
      const std::string text(aim);
      arguments.push_back(temporaryPath("edge-" + std::to_string(k) + ".csv"));
      const ProgramRun shots =
          beamScan({"shots", "--charge-at", "1.7576,-0.8924,-36.35", "--charge", "-251.8",
                    "--voltage", voltage, "--x", text.substr(0, text.find(',')), "--y",
                    text.substr(text.find(',') + 1), "--count", "4", "--seed",
                    std::to_string(23130000 + k), "--measurements", arguments.back()});
      ASSERT_EQ(shots.exitStatus, 0) << shots.errors;
      ++k;
    }
  }
  const ProgramRun run = beamScan(arguments);
  // Status 1 means that the files were read but the charge could not be determined; input that is
  // refused ends with status 2 in the tests below.
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find("\nnot determined: z and Q (the estimate or its 1σ interval reaches "
                            "the edge of the region where a charge can be placed, x and y from "
                            "-20 to 20 cm, z from -100 to -1 cm, Q from -1000 to -1 pC: z to "
                            "-100 cm; Q to -1 pC); fire at lower voltages, and aim nearer the "
                            "charge"),
            std::string::npos)
      << run.output;
  // The sign stands before an error, so its absence shows that no estimate is printed beside the
  // refusal.
  EXPECT_EQ(run.output.find(" \u00b1 "), std::string::npos) << run.output;
  // Starts at 1 because arguments[0] is the command's name, not a file.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::remove(arguments[i].c_str());
  }
}

TEST(LocateCommand, RefusesALikelihoodFarFromParabolicAndStillNamesTheNextShot) {
  // The activity's seven settings at 500 V and 2 kV, mystery 7: the errors
  // would say z = -32.9 +- 3.5 cm, but the landings tell Q |z| far better
  // than z, and 2 sigma deeper -2 ln L rises by 2.3, not 4. The slow shot
  // near the charge that the design names settles it.
  std::vector<std::string> arguments{"locate"};
  int k = 0;
  // The first element spells out its type so that the list's type can be deduced; the others then
  // need only braces. The last setting must stay last, as the first fit leaves it out by position.
  for (const std::array<const char*, 3>& setting : {std::array<const char*, 3>{"2000", "-8", "-8"},
                                                    {"2000", "8", "-8"},
                                                    {"2000", "-8", "8"},
                                                    {"2000", "8", "8"},
                                                    {"500", "0", "0"},
                                                    {"500", "-8", "0"},
                                                    {"500", "0", "8"},
                                                    {"50", "9", "-3"}}) {
    ++k;
    arguments.push_back(temporaryPath("ridge-" + std::to_string(k) + ".csv"));
    const ProgramRun shots = beamScan(
        {"shots", "--mystery", "7", "--seed", std::to_string(k), "--voltage", setting[0], "--x",
         setting[1], "--y", setting[2], "--count", "20", "--measurements", arguments.back()});
    ASSERT_EQ(shots.exitStatus, 0) << shots.errors;
  }
  // Drops the last file, which leaves "locate" and the seven files of the first fit.
  const std::vector<std::string> seven(arguments.begin(), arguments.end() - 1);
  const ProgramRun run = beamScan(seven);
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  // For a parabola -2 ln L rises by the square of the distance in sigmas, so by 4 at 2 sigma. The
  // depth tested is -32.9 - 2 × 3.5 = -39.9 cm, where the rise is 2.3.
  EXPECT_NE(run.output.find("\nnot determined: z (the likelihood is far from parabolic: 2σ from "
                            "the best z, at z = -39.9 cm, -2 ln L rises by 2.3 in place of 4"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find(" \u00b1 "), std::string::npos) << run.output;
  // The shot named here is the eighth setting above. If the design comes to name another, that
  // setting and the numbers expected below must change with it.
  EXPECT_NE(run.output.find("\nnext shot: V = 50, x = 9, y = -3 cm"), std::string::npos)
      << run.output;
  const ProgramRun eight = beamScan(arguments);
  EXPECT_EQ(eight.exitStatus, 0) << eight.output;
  // With the eighth file added the error on z falls from 3.5 to 0.53 cm, and the estimate is
  // printed again.
  EXPECT_NE(eight.output.find("\nz = -35.59 \u00b1 0.53 cm\n"), std::string::npos) << eight.output;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::remove(arguments[i].c_str());
  }
}

TEST(LocateCommand, RefusesWhatItCannotReadOrDecide) {
  const std::string data = temporaryPath("locate-data.csv");
  const std::string earlier = temporaryPath("locate-earlier.csv");
  // Stands for the result of an earlier run. It is given as the --csv target, and its text must
  // survive a run that ends without a fit.
  writeText(earlier, "kept\n");
  struct Case {
    const char* text;
    int status;
    const char* message;  // on standard error, or the report's last line
  };
  const std::string header = "voltage_V,aim_x_cm,aim_y_cm,landing_x_cm,landing_y_cm\n";
  const std::vector<Case> cases{
      {"100,0,0,1,2\n100,0,0,1\n", 2, ":3: a row has 5 fields"},
      {"100,0,0,1,\n", 2, ":2: a landing is two numbers, or both fields empty"},
      {"0.5,0,0,,\n", 2, ":2: the voltage must be from 1 to 10000 V"},
      {"100,0,0,1,2\n100,0,0,1.1,2.1\n", 1,
       "not determined: x, y, z and Q (every detected shot has the same aim and voltage)"},
      {"10,19,19,,\n10,-19,19,,\n", 1, "not determined: x, y, z and Q (no shot was detected)"},
  };
  for (const Case& c : cases) {
    writeText(data, header + c.text);
    const ProgramRun run = beamScan({"locate", "--csv", earlier, data});
    EXPECT_EQ(run.exitStatus, c.status) << c.text;
    // A refused file is explained on standard error, an undetermined fit in the report on standard
    // output.
    EXPECT_NE((c.status == 2 ? run.errors : run.output).find(c.message), std::string::npos)
        << c.text << run.output << run.errors;
    EXPECT_EQ(c.status == 2 ? run.output : "", "") << "no report for a file it cannot read";
    EXPECT_EQ(readFile(earlier), "kept\n");
  }
  // A transcript's lines are found among the prompts, and a broken one is named.
  writeText(data,
            "Beam accelerating voltage in V: x-coordinate of the electron beam in cm: "
            "y-coordinate of the electron beam in cm: Electron beam fired with parameters (x, y, "
            "V) = (1cm, 2cm, 100V)\nElectron detected at (x, y) = (1.0cm, 2.x0cm)\n");
  const ProgramRun broken = beamScan({"locate", data});
  EXPECT_EQ(broken.exitStatus, 2);
  EXPECT_EQ(broken.errors, "beam-scan: " + data + ":2: the hit must read (x, y) = (Xcm, Ycm)\n");
  std::remove(data.c_str());
  std::remove(earlier.c_str());
}

TEST(LocateCommand, BelievesOnlyWhatADetectorCouldSee) {
  // Each of these once gave a confident fit with status 0, or no reason.
  const std::string header = "voltage_V,aim_x_cm,aim_y_cm,landing_x_cm,landing_y_cm\n";
  // Coordinates with 17 digits, so that an identical second row counts as a copy and not as a
  // chance agreement.
  const std::string row = "100,0,0,1.2345678901234567,2.3456789012345678\n";
  const std::string good = temporaryPath("seen-good.csv");
  writeText(good, header + row + "300,5,5,6.1234567890123456,4.9876543210987654\n");
  const std::string link = temporaryPath("seen-link.csv");
  const std::string hard = temporaryPath("seen-hard.csv");
  // symlink and link fail if the name exists, so links left by an interrupted run are removed
  // first.
  std::remove(link.c_str());
  std::remove(hard.c_str());
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
  // The :: is needed because the local string named link hides the POSIX function.
  ASSERT_EQ(::link(good.c_str(), hard.c_str()), 0);
  const std::string transcript =
      "Electron beam fired with parameters (x, y, V) = (1cm, 2cm, 100V)\n"
      "Electron detected at (x, y) = (1.2cm, 2.3cm)\n";
  struct Case {
    const char* name;
    std::string text;  // of the file "seen-case", when the arguments name it
    std::vector<std::string> arguments;
    int status;
    std::string message;  // on standard error, or the report's
  };
  const std::string file = temporaryPath("seen-case");
  const std::string earlier = temporaryPath("seen-earlier.csv");
  const std::vector<Case> cases{
      {"the same file by two names",
       "",
       {good, testing::TempDir() + "./seen-good.csv"},
       2,
       "are the same file: its shots would count twice"},
      {"the same file by a link",
       "",
       {good, link},
       2,
       link + " and " + good + " are the same file"},
      {"the same file by a hard link",
       "",
       {hard, good},
       2,
       good + " and " + hard + " are the same file"},
      {"a row copied",
       header + row + row,
       {file},
       2,
       file + ":3: the same landing as line 2 to 17 digits"},
      {"a landing off the detector",
       header + "100,0,0,3e38,1\n",
       {file},
       2,
       file + ":2: the landing must lie on the detector"},
      {"a hit off the detector in a transcript",
       "Electron beam fired with parameters (x, y, V) = (1cm, 2cm, 100V)\n"
       "Electron detected at (x, y) = (20.1cm, 2.3cm)\n",
       {file},
       2,
       file + ":2: the landing must lie on the detector"},
      {"an output that is an input",
       "",
       {"--svg", good, good},
       2,
       "--svg " + good + " is the measurement file " + good},
      {"a folder",
       "",
       {testing::TempDir()},
       2,
       "cannot read " + testing::TempDir() + ": Is a directory"},
      {"a line longer than 1 MB",
       header + std::string(2 << 20, '1') + "\n",
       {file},
       2,
       file + ":2: a line longer than 1048576 bytes"},
      {"a transcript with CSV rows after it",
       transcript + header + row,
       {file},
       2,
       file + ":3: a row of a measurements CSV in a console transcript"},
      {"a spreadsheet's byte-order mark",
       "\xEF\xBB\xBF" + header + row,
       {file},
       1,
       "every detected shot has the same aim and voltage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(earlier, "kept\n");
    writeText(file, c.text);
    std::vector<std::string> arguments{"locate"};
    // The --svg case brings its own output option, so it runs without --csv. front() needs each
    // case to have at least one argument.
    if (c.arguments.front() != "--svg") {
      arguments.insert(arguments.end(), {"--csv", earlier});
    }
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramRun run = beamScan(arguments);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_NE((c.status == 2 ? run.errors : run.output).find(c.message), std::string::npos)
        << run.output << run.errors;
    EXPECT_EQ(c.status == 2 ? run.output : "", "") << "no report for a file it refuses";
    EXPECT_EQ(readFile(earlier), "kept\n");
  }
  // The good file was also named as the --svg output, and must not have been overwritten.
  EXPECT_EQ(readFile(good), header + row + "300,5,5,6.1234567890123456,4.9876543210987654\n");
  for (const std::string& name : {good, link, hard, file, earlier}) {
    std::remove(name.c_str());
  }
}

TEST(ChargeOptions, RefuseBadValuesAsTheOtherOptionsDo) {
  // Valid on its own, so an error in a case below comes from the option added to it.
  const std::vector<std::string> shots{"shots", "--voltage", "100", "--x", "0", "--y", "0"};
  struct Case {
    std::vector<std::string> options;
    const char* message;
  };
  // A positive charge and one that is too large get different messages: 86 is told why the sign
  // matters, -2000 just the range.
  const std::vector<Case> cases{
      {{"--charge-at", "1,2"},
       "--charge-at: must be three numbers X,Y,Z (cm) separated by commas, not \"1,2\""},
      {{"--charge-at", "1,2,3,4"},
       "--charge-at: must be three numbers X,Y,Z (cm) separated by commas, not \"1,2,3,4\""},
      {{"--charge-at", "21,0,-10"}, "--charge-at: x must be from -20 to 20 cm, not 21"},
      {{"--charge-at", "0,0,-0.5"}, "--charge-at: z must be from -100 to -1 cm, not -0.5"},
      {{"--charge", "86"},
       "--charge: the charge must be negative, so that it repels the electron: from -1000 to -1 "
       "pC, not 86"},
      {{"--charge", "-2000"}, "--charge: the charge must be from -1000 to -1 pC, not -2000"},
      {{"--mystery", "1e3"},
       "--mystery: must be a whole number from 0 to 18446744073709551615 in decimal digits, not "
       "\"1e3\""},
      {{"--mystery", "3", "--charge", "-5"}, "--charge excludes --mystery"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = shots;
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun run = beamScan(arguments);
    EXPECT_EQ(run.exitStatus, 2) << c.message;
    // The whole text is compared, so one error is reported, followed by the pointer to the help.
    EXPECT_EQ(run.errors, std::string("beam-scan shots: ") + c.message +
                              "\nRun 'beam-scan shots --help' for the options.\n");
  }
  // The range's own ends, however written, and a hair beyond one, shown as entered.
  for (const char* pC : {"-1000", "-1e3", "-0.1e4", "-1"}) {
    std::vector<std::string> arguments = shots;
    arguments.insert(arguments.end(), {"--charge", pC, "--count", "1"});
    const ProgramRun run = beamScan(arguments);
    EXPECT_EQ(run.exitStatus, 0) << pC << run.errors;
  }
  std::vector<std::string> beyond = shots;
  beyond.insert(beyond.end(), {"--charge", "-1000.0001"});
  // Rounded to six significant digits the value would read -1000, and the message would contradict
  // its own range.
  EXPECT_NE(beamScan(beyond).errors.find("from -1000 to -1 pC, not -1000.0001\n"),
            std::string::npos);
  // reveal takes the mystery alone: it can use no other charge.
  const std::string help = beamScan({"reveal", "--help"}).output;
  EXPECT_NE(help.find("--mystery"), std::string::npos) << help;
  // This search also rules out --charge-at, which begins with the same text.
  EXPECT_EQ(help.find("--charge"), std::string::npos) << help;
}

TEST(ChargeOptions, AMysteryIsHiddenUntilRevealed) {
  const std::string svg = temporaryPath("mystery-hit-map.svg");
  const ProgramRun run = beamScan({"shots", "--voltage", "300", "--x", "0", "--y", "0", "--count",
                                   "50", "--seed", "1", "--mystery", "42", "--svg", svg});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_NE(run.output.find("\nfield charge: hidden (mystery 42)\n"), std::string::npos);
  // The picture may not carry the charge either, since it is handed over together with the report.
  EXPECT_EQ(readFile(svg).find("field charge"), std::string::npos);
  const ProgramRun reveal = beamScan({"reveal", "--mystery", "42"});
  // Pins the charge that belongs to number 42. A change in how a mystery is turned into a charge
  // would give known numbers new answers, and shows up here.
  EXPECT_EQ(reveal.output,
            "mystery 42: field charge at (x, y, z) = (5.10311, 2.78063, -13.6749) cm, Q = "
            "-28.9267 pC\n");
  std::remove(svg.c_str());
}

TEST(ChargeOptions, TraceTellsNothingOfAHiddenCharge) {
  // Its distances from the charge and the view around it would give it away.
  const std::string svg = temporaryPath("mystery-trace.svg");
  const ProgramRun run = beamScan({"trace", "--voltage", "1000", "--x", "0", "--y", "0", "--seed",
                                   "1", "--mystery", "5", "--svg", svg});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_NE(run.output.find("field charge: hidden (mystery 5)\n"), std::string::npos);
  // Only the landing: the final velocity's deflection and the steps flown
  // belong to the path, which would give the charge away.
  EXPECT_NE(run.output.find("shot 0 (spread seed 2298633409): detected at (-0.1787, 0.3146) cm\n"),
            std::string::npos)
      << run.output;
  // Plain substring searches over the whole report, so a new line of output that contains one of
  // these words fails the test even if it tells nothing of the charge.
  for (const char* telling :
       {"closest approach", "impact parameter", "exact", "deflection", "steps", "path"}) {
    EXPECT_EQ(run.output.find(telling), std::string::npos) << telling << "\n" << run.output;
  }
  // The style names a charge's class; no mark or text uses it.
  const std::string picture = readFile(svg);
  // The first text has no closing quote, so it also finds class names that merely begin with
  // "charge". The second finds a label that consists of the word alone.
  for (const char* telling : {"class=\"charge", ">charge<", "field charge", "orbit plane"}) {
    EXPECT_EQ(picture.find(telling), std::string::npos) << telling;
  }
  std::remove(svg.c_str());
}

}  // namespace
