#pragma once

// Checks of beam-scan's pictures with xmllint (Debian: libxml2-utils), for
// the tests of the plotting layer and of each picture.

#include <unistd.h>

#include <string>

#include "run_command.h"

/// True when xmllint is there to check pictures.
inline bool haveXmllint() { return access("/usr/bin/xmllint", X_OK) == 0; }

/// xmllint's complaints about the SVG document svg, empty when it is well formed.
inline std::string xmlErrors(const std::string& svg) {
  TemporaryFile file(svg);
  const ProgramRun check = runCommand({"/usr/bin/xmllint", "--noout", file.path()}, "");
  return check.exitStatus == 0 ? std::string() : "xmllint: " + check.errors;
}

/// xmllint's answer to an XPath query on the SVG document svg, such as
/// "count(//*[local-name()='circle'])".
inline std::string xpath(const std::string& svg, const std::string& query) {
  TemporaryFile file(svg);
  std::string answer = runCommand({"/usr/bin/xmllint", "--xpath", query, file.path()}, "").output;
  while (!answer.empty() && answer.back() == '\n') {
    answer.pop_back();
  }
  return answer;
}
