// The page's only door into the WebAssembly module: every call into the
// C++ bindings (web/page.cpp, web/experiments.cpp) is made here, so that a
// binding renamed there is renamed here alone.

pageModules.define('bindings', () => {
  'use strict';
  // The simd128 kernels, where lanes.js put them in, before the first flight.
  const slots = pageLanes.slots();
  if (slots) Module.offerSimd128Slots(slots[0], slots[1], slots[2], slots[3]);
  return {
    /// The lane engine that flies the bursts: "simd128" or "portable".
    burstEngine: () => Module.burstEngine(),
    /// The visit's shots: run seed and mystery as typed ('' for none).
    session: (seed, mystery) => new Module.PageSession(seed, mystery),
    /// The console's message for an entry of field i (0 voltage, 1 x, 2 y),
    /// or '' when the console accepts it.
    entryError: (i, text) => Module.entryError(i, text),
    entryPrompt: (i) => Module.entryPrompt(i),
    /// Whether text is a run seed or mystery number, as beam-scan reads them.
    isSeedNumber: (text) => Module.isSeedNumber(text),
    /// Shots of a burst flown in a worker, packed for the page's session
    /// (acceptFlown) or scattering run (add).
    flyBeamShots: (voltage, x, y, mystery, seeds) =>
        Module.flyBeamShots(voltage, x, y, mystery, seeds),
    flyRutherfordShots: (seed, voltage, x, y, first, count) =>
        Module.flyRutherfordShots(seed, voltage, x, y, first, count),
    /// The pictures of a shot fired (its object as fire gives it, with the
    /// pictures' sizes), flown again with its path kept: in a worker.
    tracePictures: (shot) => Module.tracePictures(shot),
    /// A scattering run, which adds the shots that the workers fly.
    rutherfordRun: (seed, voltage, x, y, count) =>
        new Module.RutherfordRun(seed, voltage, x, y, count),
    rutherfordError: (voltage, x, y, count) => Module.rutherfordError(voltage, x, y, count),
    rutherfordEntries: (voltage, x, y, count) => Module.rutherfordEntries(voltage, x, y, count),
    /// The fit of the charge to shots given as measurements CSV, its
    /// picture with the texts of words (language.pictureWords), also with
    /// its panels at most narrowColumn px wide.
    locateShots: (csv, mystery, reveal, words, narrowColumn) =>
        Module.locateShots(csv, mystery, reveal, words, narrowColumn),
  };
});
