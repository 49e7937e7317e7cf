#include "text/console_lines.h"

#include <iomanip>

#include "physics/constants.h"

void announceBeam(Vector3d position, double voltage, std::ostream& out) {
  out << announcementStart << position.x * centimetresPerMetre << "cm, "
      << position.y * centimetresPerMetre << "cm, " << voltage << "V)\n";
}

void reportLanding(bool hit, const Vector3d& landing, std::ostream& out) {
  reportLandingCentimetres(hit, landing.x * centimetresPerMetre, landing.y * centimetresPerMetre,
                           out);
}

void reportLandingCentimetres(bool hit, double xCm, double yCm, std::ostream& out) {
  if (hit) {
    out << std::fixed << std::setprecision(1);
    out << detectionStart << xCm << "cm, " << yCm << "cm)\n";
  } else {
    out << missLine << '\n';
  }
  out << separatorLine << '\n';
}
