// beam-scan reveal: the charge that a mystery number hides, for the teacher.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "cli/command.h"
#include "cli/options.h"
#include "outputs/report.h"
#include "plot/plot.h"

namespace scan {

Command addRevealCommand(CLI::App& app) {
  auto choice = std::make_shared<ChargeChoice>();
  CLI::App* command =
      app.add_subcommand("reveal", "show the field charge that a mystery number hides");
  addMysteryOption(*command, *choice)->required();
  return {command, [choice] {
            std::cout << revealLine(*choice->mystery, choice->charge);
            return finishStandardOutput() ? EXIT_SUCCESS : EXIT_FAILURE;
          }};
}

}  // namespace scan
