#include "console/shot.h"

#include "physics/constants.h"
#include "physics/flight.h"
#include "random/spread.h"
#include "text/console_lines.h"

Flight fireBeam(Vector3d position, double voltage, std::ostream& out) {
  const Flight flight = launchElectron(position.x, position.y, voltage, stepBudget);
  reportLanding(isHit(flight), flight.position, out);
  return flight;
}

ConsoleShot fireConsoleShot(Vector3d aim, double voltage, std::uint32_t spreadSeed,
                            std::ostream& out) {
  announceBeam(aim, voltage, out);
  const Vector3d launch = applyBeamSpread(aim, beamSpreadSigma, spreadSeed);
  return {launch, fireBeam(launch, voltage, out)};
}
