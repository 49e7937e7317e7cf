// The Rutherford section: its entries and buttons, the burst flown by the
// page's workers (pool.js) and added here in shot order, and the numbers and
// picture it comes to.

pageModules.define('rutherford', (modules) => {
  'use strict';
  const bindings = modules.bindings;
  const figures = modules.figures;
  const link = modules.link;
  const beam = modules.beam;
  const numbers = modules.numbers;
  const say = modules.language.say;
  const pool = modules.pool;
  /// Least time (ms) between two reports of a growing burst: each redraws
  /// the picture.
  const reportMilliseconds = 250;
  const figureMilliseconds = 1000;
  let lastFigureAt = 0;
  /// How long the picture last took to make (ms).
  let figureCost = 0;
  let plotGeneration = 0;
  const byId = (id) => document.getElementById(id);
  const fields = ['rutherford-voltage', 'rutherford-x', 'rutherford-y', 'rutherford-count'];
  const fireButton = byId('rutherford-fire');
  const stopButton = byId('rutherford-stop');
  const progress = byId('rutherford-progress');
  const exponent = byId('rutherford-exponent');
  const charge = byId('rutherford-charge');
  const plot = byId('rutherford-plot');
  const error = byId('rutherford-error');
  const announcer = byId('rutherford-announce');
  const seedText = link.parameters.get('seed');
  const seed = seedText !== null && bindings.isSeedNumber(seedText) ? seedText : '';
  let run = null;  // the burst's scattering run, which adds its shots
  let burst = null;  // the burst under way, in the pool
  let lastReport = 0;
  let running = false;
  let lastFigure = '';
  /// When the burst under way started (ms), and the last tenth of it announced.
  let started = 0;
  let announcedTenth = 0;
  let entriesCount = 0;

  // Each field's range, from the messages that refuse an entry out of it.
  ['V', 'cm', 'cm'].forEach((unit, i) => {
    byId(fields[i] + '-range').textContent = numbers.range(bindings.entryError(i, ''), unit);
    byId(fields[i]).value = numbers.written(byId(fields[i]).value);
  });
  byId('rutherford-count-range').textContent =
      numbers.range(bindings.rutherfordError('1000', '0', '0', ''), '');

  const timeLeft = (shots, count) => pool.timeLeft(started, shots, count);

  function drawPlot(svg) {
    lastFigure = svg;
    figures.showFitted(plot, svg);
  }

  function show(result) {
    const shots = result.shots;
    const said = {shots: shots, count: result.count, hits: result.hits, seed: result.seed};
    progress.textContent =
        (result.kind !== 'done'
             ? say('rutherford.progress', Object.assign({left: timeLeft(shots, result.count)}, said))
             : shots < result.count ? say('rutherford.stopped', said) : say('rutherford.done', said)) +
        ' ' + pool.words.workers(result.workers);
    // Read out at the start, about every tenth, and at the end: not at
    // every report.
    const tenth = Math.floor(10 * shots / result.count);
    if (result.kind === 'done') {
      // Its numbers come before its picture: read out once.
      if (announcer.textContent !== progress.textContent) announcer.textContent = progress.textContent;
    } else if (tenth > announcedTenth) {
      announcedTenth = tenth;
      announcer.textContent =
          say('rutherford.tenth', {percent: 10 * tenth, left: timeLeft(shots, result.count)});
    }
    progress.dataset.shots = shots;
    progress.dataset.seed = result.seed;
    const bins = {fitted: result.fittedBins, bins: result.bins};
    exponent.textContent = result.fitted
        ? say('rutherford.exponent', Object.assign({exponent: numbers.inText(result.exponent)}, bins))
        : say(result.kind === 'done' ? 'rutherford.notFitted' : 'rutherford.notFittedYet', bins);
    charge.textContent = result.charge === ''
        ? say('rutherford.noCharge')
        : say('rutherford.charge', {charge: numbers.inText(result.charge),
                                    set: numbers.written(String(result.setCharge))});
    // The picture in a task of its own, the latest of those due.
    if (result.figure !== '') {
      const figure = result.figure;
      const generation = ++plotGeneration;
      setTimeout(() => {
        if (generation === plotGeneration) drawPlot(figure);
      }, 0);
    }
    plot.setAttribute('aria-label', say('rutherford.pictureDrawn', {
      progress: progress.textContent, exponent: exponent.textContent, charge: charge.textContent}));
  }

  function setRunning(value) {
    running = value;
    fireButton.disabled = value;
    stopButton.disabled = !value;
  }

  /// What the shots so far come to, as kind ('progress' or 'done'), from
  /// one analysis of them, the picture's too when it is due.
  function report(kind) {
    const now = performance.now();
    // The picture is the costly part: drawn less often than the numbers,
    // and the more seldom the longer it takes.
    const drawn = now - lastFigureAt >= Math.max(figureMilliseconds, 10 * figureCost);
    const result = run.result(drawn);
    result.kind = kind;
    if (drawn) {
      lastFigureAt = now;
      figureCost = performance.now() - now;
    }
    result.workers = burst.workers();
    lastReport = now;
    // Shown in a task of its own, after the one that computed it, so that
    // neither keeps the page waiting long.
    const own = burst;
    setTimeout(() => {
      if (burst === own) show(result);
    }, 0);
  }

  /// Ends the burst: its numbers at once, and its picture in the tasks after.
  function end() {
    burst.stop();
    const finished = run;
    const workers = burst.workers();
    const numbers = finished.result(false);
    numbers.kind = 'done';
    numbers.workers = workers;
    show(numbers);
    run = null;
    burst = null;
    // Stopped at once; Fire comes back once the picture is drawn.
    stopButton.disabled = true;
    setTimeout(() => {
      const figure = finished.result(true).figure;
      finished.delete();
      const generation = ++plotGeneration;
      setTimeout(() => {
        if (generation === plotGeneration && figure !== '') drawPlot(figure);
        setRunning(false);
        const focused = document.activeElement;
        if (!focused || focused === document.body || focused === stopButton) {
          fireButton.focus({preventScroll: true});
        }
      }, 0);
    }, 0);
  }

  function onShots(packed, count) {
    const shots = run.add(packed, count);
    if (shots >= entriesCount) {
      end();
    } else if (performance.now() - lastReport >= reportMilliseconds) {
      // What the shots come to, in a task of its own.
      lastReport = performance.now();
      const own = burst;
      setTimeout(() => {
        if (burst === own) report('progress');
      }, 0);
    }
  }

  function fire() {
    if (running) return;
    const typed = fields.map((id) => byId(id).value);
    const values = typed.map(numbers.read);
    const problem = bindings.rutherfordError(values[0], values[1], values[2], values[3]);
    if (problem !== '') {
      const refused = [0, 1, 2].find((i) => bindings.entryError(i, values[i]) !== '');
      const field = refused === undefined ? 3 : refused;
      error.textContent = numbers.refusal(['voltage', 'x', 'y', 'count'][field], problem, typed[field]);
      return;
    }
    error.textContent = '';
    const entries = bindings.rutherfordEntries(values[0], values[1], values[2], values[3]);
    setRunning(true);
    // A new burst: nothing of the last one stays under its numbers.
    lastFigure = '';
    ++plotGeneration;
    figures.show(plot, '');
    exponent.textContent = '';
    charge.textContent = '';
    started = performance.now();
    announcedTenth = 0;
    progress.textContent = say('rutherford.firing', {count: entries.count});
    announcer.textContent = progress.textContent;
    run = bindings.rutherfordRun(seed, entries.voltage, entries.x, entries.y, entries.count);
    entriesCount = entries.count;
    lastReport = started;
    // Every worker flies the run's shots for its seed, the clock's included.
    const runSeed = run.result(false).seed;
    burst = pool.fly(entries.count, () => ({kind: 'rutherford', seed: runSeed,
                                            voltage: entries.voltage, x: entries.x,
                                            y: entries.y}), onShots);
  }

  fireButton.addEventListener('click', fire);
  stopButton.addEventListener('click', () => {
    if (!running || !burst) return;
    end();
  });
  figures.onResize(() => { if (lastFigure !== '') drawPlot(lastFigure); });
  fireButton.disabled = false;
  // Rutherford's experiment is the beam line's own charge, which a mystery replaces.
  if (beam.session.hidden()) byId('rutherford-panel').hidden = true;
});
