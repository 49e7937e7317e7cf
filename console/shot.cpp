#include "console/shot.h"

#include "physics/constants.h"
#include "physics/flight.h"
#include "text/console_lines.h"

Flight fireBeam(Vector3d position, double voltage, std::ostream& out) {
  const Flight flight = launchElectron(position.x, position.y, voltage, stepBudget);
  reportLanding(isHit(flight), flight.position, out);
  return flight;
}
