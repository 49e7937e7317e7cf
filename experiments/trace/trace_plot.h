#pragma once

#include <ostream>
#include <vector>

#include "experiments/trace/trace.h"
#include "text/words.h"

// The pictures of beam-scan trace.

namespace scan {

/// Writes the picture: side views of the beam line and the orbit plane
/// around the charge, beside the exact hyperbola.
void writeTracePlot(std::ostream& out, const TraceSettings& settings,
                    const std::vector<TracedShot>& shots);

/// A side view of the picture (x against z when showX, else y) as a figure
/// of its own, width x height px, for a page that lays out the views itself:
/// across the beam it spans the paths and the charge, stretched to fill it.
/// Its texts come from words (keys "figure.*"), English where it gives none.
void writeTraceSideView(std::ostream& out, double width, double height, bool showX,
                        const std::vector<TracedShot>& shots, const Words& words = Words());

/// The picture's view around the charge in the orbit plane, as a figure of
/// its own width px wide, with b, Θ and r_min of the first shot and a key;
/// its texts from words, as the side view's.
void writeTraceOrbitPlane(std::ostream& out, double width, const std::vector<TracedShot>& shots,
                          const Words& words = Words());

}  // namespace scan
