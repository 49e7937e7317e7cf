// beam-scan: many electrons through the beam line at once, and pictures of
// what they do.

#include <fcntl.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command.h"
#include "cli/options.h"
#include "outputs/outputs.h"
#include "outputs/report.h"
#include "physics/lanes.h"

namespace {

/// The names of the commands, as the messages list them.
std::string commandNames(const std::vector<scan::Command>& commands) {
  std::string names;
  for (const scan::Command& command : commands) {
    names += (names.empty() ? "" : ", ") + command.app->get_name();
  }
  return names;
}

/// The command named word, or nullptr.
const scan::Command* findCommand(const std::vector<scan::Command>& commands,
                                 const std::string& word) {
  for (const scan::Command& command : commands) {
    if (command.app->get_name() == word) {
      return &command;
    }
  }
  return nullptr;
}

/// A usage error of the tool or of the named command, and where the options
/// are listed, its text made printable.
void printUsageError(const std::string& command, const std::string& what) {
  const std::string name = command.empty() ? "beam-scan" : "beam-scan " + command;
  std::fprintf(stderr, "%s: %s\nRun '%s --help' for the options.\n", scan::printable(name).c_str(),
               scan::printable(what).c_str(), scan::printable(name).c_str());
}

/// CLI11's message for a parse error, said the tool's way: which command, what
/// is wrong, and where the options are listed.
void printParseError(const CLI::App& app, const CLI::ParseError& error) {
  const CLI::App* command = &app;
  for (const CLI::App* sub : app.get_subcommands()) {
    command = sub;
  }
  std::string what = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    // CLI11 lists what it did not expect last first; name it in order.
    std::string extras;
    for (const std::string& word : command->remaining()) {
      extras += (extras.empty() ? "" : " ") + word;
    }
    what = "unexpected arguments: " + extras;
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // "--x: At Most 1 required but received 2", "--count: 1 required N missing".
    const std::string option = what.substr(0, what.find(':'));
    what = option + (what.find("received") != std::string::npos ? ": given more than once"
                                                                : ": needs a value");
  }
  printUsageError(command == &app ? "" : command->get_name(), what);
}

/// A "--" on the command line, which would end the options: no command takes
/// other arguments, so it and everything after it are refused, named. A
/// command after it would otherwise be taken as the command.
std::optional<int> refuseOptionsEnd(const std::vector<scan::Command>& commands, int argc,
                                    char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) != "--") {
      continue;
    }
    std::string extras;
    for (int j = i; j < argc; ++j) {
      extras += (extras.empty() ? "" : " ") + std::string(argv[j]);
    }
    const scan::Command* command = i > 1 ? findCommand(commands, argv[1]) : nullptr;
    if (command != nullptr) {
      printUsageError(command->app->get_name(), "unexpected arguments: " + extras);
    } else {
      printUsageError({}, "unexpected arguments: " + extras +
                              "; name the command first, with no '--' before it");
    }
    return scan::usageError;
  }
  return std::nullopt;
}

int run(int argc, char** argv) {
  CLI::App app{"beam-scan: fire many electrons through the beam line and see what they do",
               "beam-scan"};
  app.require_subcommand(0, 1);
  app.footer("Run 'beam-scan COMMAND --help' for a command's options.");
  const std::vector<scan::Command> commands{
      scan::addShotsCommand(app), scan::addSweepCommand(app),  scan::addRutherfordCommand(app),
      scan::addTraceCommand(app), scan::addLocateCommand(app), scan::addRevealCommand(app)};

  // A first word that is no option must name a command; "help" shows the help.
  if (argc > 1 && argv[1][0] != '-') {
    const std::string word = argv[1];
    if (word == "help") {
      const scan::Command* topic = argc > 2 ? findCommand(commands, argv[2]) : nullptr;
      if (argc > 2 && topic == nullptr) {
        scan::printError("help: unknown command '" + std::string(argv[2]) + "'; the commands are " +
                         commandNames(commands));
        return scan::usageError;
      }
      std::fputs((topic != nullptr ? topic->app->help() : app.help()).c_str(), stdout);
      return scan::finishStandardOutput() ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    if (findCommand(commands, word) == nullptr) {
      scan::printError("unknown command '" + word + "'; the commands are " +
                       commandNames(commands) + " (and help)");
      return scan::usageError;
    }
  }
  if (const std::optional<int> status = refuseOptionsEnd(commands, argc, argv)) {
    return *status;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    const CLI::App* shown = &app;
    for (const CLI::App* sub : app.get_subcommands()) {
      shown = sub;
    }
    std::fputs(shown->help().c_str(), stdout);
    return scan::finishStandardOutput() ? EXIT_SUCCESS : EXIT_FAILURE;
  } catch (const CLI::ParseError& error) {
    printParseError(app, error);
    return scan::usageError;
  }
  try {
    selectedLaneEngine();  // a bad choice in the environment stops every command
  } catch (const std::invalid_argument& error) {
    scan::printError(error.what());
    return scan::usageError;
  }
  for (const scan::Command& command : commands) {
    if (command.app->parsed()) {
      return command.run();
    }
  }
  scan::printError("a command is required: " + commandNames(commands) +
                   "; run 'beam-scan --help' for more");
  return scan::usageError;
}

}  // namespace

int main(int argc, char** argv) {
  // A standard stream that the caller closed would be the descriptor of the
  // next file opened, an output's temporary file among them: hold each one
  // open on /dev/null instead. A closed standard output cannot take the
  // report, so the run fails at once.
  bool outputClosed = false;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      outputClosed = outputClosed || fd == STDOUT_FILENO;
      if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) {
        return EXIT_FAILURE;
      }
    }
  }
  if (outputClosed) {
    scan::printError("standard output is closed");
    return EXIT_FAILURE;
  }
  try {
    return run(argc, argv);
  } catch (const scan::WriteFailure& failure) {
    scan::printError(failure.what());
    return EXIT_FAILURE;
  } catch (const std::bad_alloc&) {
    scan::printError("out of memory");
    return EXIT_FAILURE;
  } catch (const std::system_error& error) {
    scan::printError(std::string("out of system resources: ") + error.what());
    return EXIT_FAILURE;
  }
}
