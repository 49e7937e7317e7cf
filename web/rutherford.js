// The Rutherford section: its entries and buttons, the burst flown by the
// page's worker (burst_worker.js), and the numbers and picture it reports.

pageModules.define('rutherford', (modules) => {
  'use strict';
  const bindings = modules.bindings;
  const figures = modules.figures;
  const link = modules.link;
  const beam = modules.beam;
  const byId = (id) => document.getElementById(id);
  const fields = ['rutherford-voltage', 'rutherford-x', 'rutherford-y', 'rutherford-count'];
  const fireButton = byId('rutherford-fire');
  const stopButton = byId('rutherford-stop');
  const progress = byId('rutherford-progress');
  const exponent = byId('rutherford-exponent');
  const charge = byId('rutherford-charge');
  const plot = byId('rutherford-plot');
  const error = byId('rutherford-error');
  const seedText = link.parameters.get('seed');
  const seed = seedText !== null && bindings.isSeedNumber(seedText) ? seedText : '';
  let worker = null;
  let workerReady = false;
  let waiting = null;  // the burst asked for before the worker was ready
  let running = false;
  let lastFigure = '';

  function drawPlot(svg) {
    lastFigure = svg;
    figures.showReadable(plot, svg);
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
    const url = URL.createObjectURL(new Blob([pageModules.script], {type: 'text/javascript'}));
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
    const problem = bindings.rutherfordError(values[0], values[1], values[2], values[3]);
    error.textContent = problem.replace(/:\s*$/, '');
    if (problem !== '') return;
    const entries = bindings.rutherfordEntries(values[0], values[1], values[2], values[3]);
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
  figures.onResize(() => { if (lastFigure !== '') drawPlot(lastFigure); });
  fireButton.disabled = false;
  // Rutherford's experiment is the beam line's own charge, which a mystery replaces.
  if (beam.session.hidden()) byId('rutherford-panel').hidden = true;
});
