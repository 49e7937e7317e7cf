// The page's worker: a second instance of the WebAssembly module, made from
// the page's own script (the page stays one file), which flies Rutherford
// bursts in slices and reports as they grow, so that the page stays
// responsive.

pageModules.define('burstWorker', (modules) => {
  'use strict';
  const bindings = modules.bindings;
  /// Longest run of shots (ms) between looks at the messages: Stop takes
  /// effect within it.
  const sliceMilliseconds = 50;
  /// Least time (ms) between two reports of a growing run: each redraws
  /// the picture.
  const reportMilliseconds = 250;
  let run = null;
  let count = 0;
  let generation = 0;
  let stopRequested = false;

  function report(kind, shots) {
    const result = run.result();
    result.kind = kind;
    result.figure = run.figure();
    result.shots = shots;
    self.postMessage(result);
  }

  function slice(own, lastReport) {
    if (own !== generation) return;
    const shots = run.fly(sliceMilliseconds);
    if (shots >= count || stopRequested) {
      report('done', shots);
      return;
    }
    const now = performance.now();
    if (now - lastReport >= reportMilliseconds) {
      report('progress', shots);
      lastReport = now;
    }
    setTimeout(() => slice(own, lastReport), 0);
  }

  self.onmessage = (event) => {
    const message = event.data;
    if (message.kind === 'rutherford') {
      if (run) run.delete();
      run = bindings.rutherfordRun(message.seed, message.voltage, message.x, message.y,
                                   message.count);
      count = message.count;
      stopRequested = false;
      const own = ++generation;
      setTimeout(() => slice(own, performance.now()), 0);
    } else if (message.kind === 'stop') {
      stopRequested = true;
    }
  };
  self.postMessage({kind: 'ready'});
});
