// The page's experiments: Rutherford scattering, flown in a worker so that
// the page stays responsive. The worker is a second instance of this very
// module, made from the page's own script: the page stays one file. This
// script runs in both; in the page it wires the controls, in the worker it
// flies the bursts. Every number and picture comes from the module.

/// The page's own script (the module with this script in it), for the worker.
const experimentsScript = typeof document !== 'undefined' && document.currentScript
    ? document.currentScript.textContent
    : '';

if (typeof document === 'undefined') {
  // ----- The worker: flies a burst in slices, reporting as it grows -----
  Module['onRuntimeInitialized'] = function () {
    'use strict';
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
        run = new Module.RutherfordRun(message.seed, message.voltage, message.x, message.y,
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
  };
} else {
  // ----- The page: the Rutherford section's controls -----
  const pageReady = Module['onRuntimeInitialized'];
  Module['onRuntimeInitialized'] = function () {
    'use strict';
    pageReady();
    const byId = (id) => document.getElementById(id);
    const fields = ['rutherford-voltage', 'rutherford-x', 'rutherford-y', 'rutherford-count'];
    const fireButton = byId('rutherford-fire');
    const stopButton = byId('rutherford-stop');
    const progress = byId('rutherford-progress');
    const exponent = byId('rutherford-exponent');
    const charge = byId('rutherford-charge');
    const plot = byId('rutherford-plot');
    const error = byId('rutherford-error');
    const seedText = new URLSearchParams(window.location.search).get('seed');
    const seed = seedText !== null && Module.isSeedNumber(seedText) ? seedText : '';
    let worker = null;
    let workerReady = false;
    let waiting = null;  // the burst asked for before the worker was ready
    let running = false;
    let lastFigure = '';

    /// The picture at a scale that keeps its smallest text readable: wider
    /// than its panel when need be, which then scrolls sideways.
    function drawPlot(svg) {
      lastFigure = svg;
      Module.showFigure(plot, svg);
      const picture = plot.shadowRoot.querySelector('svg');
      if (picture) {
        picture.style.minWidth = Math.ceil(picture.viewBox.baseVal.width * Module.figureScale()) +
                                 'px';
      }
    }

    function show(result) {
      const shots = result.shots;
      const words = result.kind === 'done'
          ? (shots < result.count ? 'Stopped after ' + shots + ' of ' + result.count + ' shots'
                                  : shots + ' shots')
          : 'Firing: ' + shots + ' of ' + result.count + ' shots…';
      progress.textContent = words + ', ' + result.hits + ' detected; seed ' + result.seed + '.';
      progress.dataset.shots = shots;
      progress.dataset.seed = result.seed;
      exponent.textContent = result.fitted
          ? 'Exponent: ' + result.exponent + ' (1σ), from ' + result.fittedBins + ' of ' +
                result.bins + ' angle bins'
          : 'Exponent: not fitted' + (result.kind === 'done' ? '' : ' yet') + ': ' +
                result.fittedBins + ' of ' + result.bins + ' angle bins hold enough shots, ' +
                'and the fit needs 3' + (result.kind === 'done' ? '; fire more shots.' : '.');
      charge.textContent = result.charge === ''
          ? 'Charge from the slope: no shot yet.'
          : 'Charge from the slope: Q = ' + result.charge + ' (set: ' + result.setCharge + ' C)';
      if (result.figure !== '') drawPlot(result.figure);
    }

    function setRunning(value) {
      running = value;
      fireButton.disabled = value;
      stopButton.disabled = !value;
    }

    function startWorker() {
      const url = URL.createObjectURL(new Blob([experimentsScript], {type: 'text/javascript'}));
      worker = new Worker(url);
      worker.onmessage = (event) => {
        const message = event.data;
        if (message.kind === 'ready') {
          URL.revokeObjectURL(url);
          workerReady = true;
          if (waiting) worker.postMessage(waiting);
          waiting = null;
          return;
        }
        show(message);
        if (message.kind === 'done') {
          setRunning(false);
          const focused = document.activeElement;
          if (!focused || focused === document.body || focused === stopButton) fireButton.focus();
        }
      };
    }

    function fire() {
      if (running) return;
      const values = fields.map((id) => byId(id).value);
      const problem = Module.rutherfordError(values[0], values[1], values[2], values[3]);
      error.textContent = problem.replace(/:\s*$/, '');
      if (problem !== '') return;
      const entries = Module.rutherfordEntries(values[0], values[1], values[2], values[3]);
      const message = {kind: 'rutherford', seed: seed, voltage: entries.voltage, x: entries.x,
                       y: entries.y, count: entries.count};
      setRunning(true);
      progress.textContent = 'Firing ' + entries.count + ' shots…';
      if (!worker) startWorker();
      if (workerReady) {
        worker.postMessage(message);
      } else {
        waiting = message;
      }
    }

    // ----- Finding the charge -----

    const mystery = new URLSearchParams(window.location.search).get('mystery') || '';
    const hidden = Module.isSeedNumber(mystery);
    const locateButton = byId('locate');
    const nextButton = byId('next-shot');
    const revealButton = byId('reveal');
    const locateResult = byId('locate-result');
    const revealResult = byId('reveal-result');
    const locatePlot = byId('locate-plot');
    let revealed = false;
    let next = null;

    function showLocatePlot(svg) {
      Module.showFigure(locatePlot, svg || '');
      const picture = locatePlot.shadowRoot.querySelector('svg');
      if (picture) {
        picture.style.minWidth =
            Math.ceil(picture.viewBox.baseVal.width * Module.figureScale()) + 'px';
      }
    }

    /// Fits the charge to the shots so far (revealing it when asked), as
    /// beam-scan locate fits their CSV.
    function locate(reveal) {
      const fit = Module.locateShots(Module.pageSession.measurements(), mystery, reveal);
      locateResult.textContent = fit.text;
      next = fit.found && fit.next ? fit : null;
      nextButton.disabled = next === null;
      nextButton.textContent = next ? 'Use the ' + next.nextText : 'Use the next shot';
      if (fit.revealed) revealResult.textContent = fit.revealed;
      showLocatePlot(fit.found ? fit.figure : '');
    }

    locateButton.addEventListener('click', () => locate(revealed));
    nextButton.addEventListener('click', () => {
      if (!next) return;
      byId('voltage').value = next.nextVoltage;
      byId('x').value = next.nextX;
      byId('y').value = next.nextY;
      byId('fire').focus();
    });
    revealButton.addEventListener('click', () => {
      revealed = true;
      revealButton.disabled = true;
      locate(true);
    });
    if (hidden) {
      byId('locate-title').textContent = 'Find the hidden charge';
      // Rutherford's experiment is the beam line's own charge, which is not there.
      byId('rutherford-panel').hidden = true;
      revealButton.disabled = false;
    } else {
      revealButton.hidden = true;
    }
    locateButton.disabled = false;

    fireButton.addEventListener('click', fire);
    stopButton.addEventListener('click', () => {
      if (!running) return;
      if (workerReady) {
        worker.postMessage({kind: 'stop'});
      } else {
        waiting = null;
        setRunning(false);
        progress.textContent = 'Stopped before the first shot.';
      }
    });
    let resizeTimer = null;
    window.addEventListener('resize', () => {
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(() => { if (lastFigure !== '') drawPlot(lastFigure); }, 100);
    });
    fireButton.disabled = false;
  };
}
