// The beam's controls: the fields, Fire, Fire 100, Stop, Clear and the
// CSV, the transcript, the live result, and the detector's and the last
// shot's pictures. Every answer and picture comes from the WebAssembly module
// (the console program's and beam-scan's code): nothing of the simulation is
// computed or drawn here.

pageModules.define('beam', (modules) => {
  'use strict';
  const bindings = modules.bindings;
  const figures = modules.figures;
  const link = modules.link;
  const storage = modules.storage;
  const numbers = modules.numbers;
  const say = modules.language.say;
  const pool = modules.pool;
  const fields = ['voltage', 'x', 'y'];
  /// Least time (ms) between two redraws of the detector during a burst.
  const drawMilliseconds = 250;
  /// The transcript's lines on screen: the latest; the download has them all.
  const linesShown = 1200;

  const byId = (id) => document.getElementById(id);
  const parameters = link.parameters;
  const seedText = link.seedText;
  const session = bindings.session(seedText === null ? '' : seedText,
                                   link.mystery === null ? '' : link.mystery);
  /// The texts of the pictures of the beam, drawn by the C++ in the page's language.
  const pictureKeys = [
    'figure.window', 'figure.spot', 'figure.fieldCharge', 'figure.shift', 'figure.toCharge',
    'figure.spotArea', 'figure.beyond', 'figure.hit', 'figure.latest',
    'figure.aim', 'figure.mean', 'figure.ellipse', 'figure.charge', 'figure.shiftKey',
    'figure.chargeWay', 'figure.enlarged', 'figure.sideZ', 'figure.sideTitle',
    'figure.detectorWindow', 'figure.windowEdges', 'figure.leavesView', 'figure.leaveView',
    'figure.chargeShort', 'figure.rMin', 'figure.b', 'figure.theta', 'figure.along',
    'figure.across', 'figure.orbitTitle', 'figure.flown', 'figure.exact', 'figure.asymptotes',
    'figure.vertex', 'figure.bMeasure', 'figure.thetaMeasure', 'figure.rMinMeasure',
  ];
  session.setPictureWords(modules.language.pictureWords(pictureKeys));
  /// Under a mystery, the shots so far as [voltage, x, y, seed], kept in the
  /// browser after each shot.
  const kept = [];
  const clearedListeners = [];
  const transcript = byId('transcript');
  const status = byId('status');
  const result = byId('result');
  const fireButtons = ['fire', 'fire100', 'download-csv', 'download-transcript'].map(byId);
  const stopButton = byId('stop');
  const clearButton = byId('clear');
  let busy = false;
  let burst = null;  // "Fire 100" under way, in the pool
  let burstGeneration = 0;
  let hasShot = false;

  // The labels are the console's questions, and the ranges its own.
  fields.forEach((field, i) => {
    byId(field + '-range').textContent =
        numbers.range(bindings.entryError(i, ''), bindings.entryPrompt(i).replace(/^.* in |:\s*$/g, ''));
  });

  // ----- The pictures -----

  const showFigure = figures.show;
  const figureWidth = figures.width;

  /// The latest landing in words, for the pictures' names.
  let latestWords = say('result.none');

  function drawDetector() {
    const spot = session.spot();
    byId('detector').setAttribute('aria-label',
        session.hidden() ? say('picture.detectorHidden', {latest: latestWords})
                         : say('picture.detector', {latest: latestWords}));
    byId('spot').setAttribute('aria-label',
                              say('picture.spot', {count: spot.hits, latest: latestWords}));
    const spotPanel = byId('spot-panel');
    spotPanel.hidden = !spot.enlarged;
    const detector = byId('detector');
    showFigure(detector, session.detectorFigure(figureWidth(detector)));
    if (spot.enlarged) {
      const host = byId('spot');
      showFigure(host, session.spotFigure(figureWidth(host)));
    }
    const key = byId('detector-key');
    showFigure(key, session.detectorKey(figureWidth(key)));
  }

  function drawLastShot() {
    // Under a mystery an experimenter sees the aim and the landing, never
    // the path: its bends would tell where the charge is.
    if (session.hidden()) return;
    for (const id of ['side-xz', 'side-yz']) {
      const host = byId(id);
      host.setAttribute('aria-label', id === 'side-xz'
          ? say('picture.sideXz', {latest: latestWords})
          : say('picture.sideYz', {latest: latestWords}));
      const width = figureWidth(host);
      const height = Math.round(Math.min(320, Math.max(230, 0.36 * width)));
      showFigure(host, session.sideFigure(id === 'side-xz', width, height));
    }
    const orbit = byId('orbit-plane');
    orbit.setAttribute('aria-label', say('picture.orbit', {latest: latestWords}));
    showFigure(orbit, session.orbitPlaneFigure(figureWidth(orbit)));
    byId('orbit-empty').hidden = hasShot;
  }

  function drawAll() {
    drawDetector();
    drawLastShot();
  }

  figures.onResize(drawAll);

  // ----- The entries -----

  function showErrors(values, errors) {
    fields.forEach((field, i) => {
      byId(field + '-error').textContent =
          errors[i] ? numbers.refusal(field, errors[i], values[i]) : '';
      byId(field).setAttribute('aria-invalid', errors[i] ? 'true' : 'false');
    });
  }

  /// The fields as typed.
  function typed() {
    return fields.map((field) => byId(field).value);
  }

  // Every entry as the console would take it: the console's message beside
  // each field it would reject, and nothing fired then.
  function checkEntries(texts) {
    const errors = texts.map((text, i) => bindings.entryError(i, numbers.read(text)));
    showErrors(texts, errors);
    const first = errors.findIndex((error) => error !== '');
    if (first >= 0) {
      byId(fields[first]).focus();
      const said = numbers.refusal(fields[first], errors[first], texts[first]);
      result.textContent = say('result.nothingFired', {said: said + (said.endsWith('.') ? '' : '.')});
      return false;
    }
    return true;
  }

  // The link carries the settings, so that it opens ready to fire them.
  // The address writes the console's numbers, whatever the page's language.
  function rememberSettings(values) {
    const settings = {};
    fields.forEach((field, i) => { settings[field] = values[i].trim(); });
    link.remember(settings);
  }

  // ----- The transcript -----

  /// Every line so far, in chunks as they came, for the download.
  const transcriptChunks = [];
  /// The chunks on screen, as text nodes, and their lines.
  let linesOnScreen = 0;
  const countLines = (text) => text.split('\n').length - 1;

  function addToTranscript(text) {
    transcriptChunks.push(text);
    const node = document.createTextNode(text);
    node.lines = countLines(text);
    transcript.appendChild(node);
    linesOnScreen += node.lines;
    while (linesOnScreen - transcript.firstChild.lines >= linesShown) {
      linesOnScreen -= transcript.firstChild.lines;
      transcript.firstChild.remove();
    }
    transcript.scrollTop = transcript.scrollHeight;
  }

  function clearTranscript() {
    transcriptChunks.length = 0;
    linesOnScreen = 0;
    transcript.textContent = '';
  }

  // ----- Firing -----

  const centimetres = (metres) => numbers.fixed(metres * 100, 3);

  /// What a shot's outcome says: under a mystery a miss is only "not
  /// detected", for where it crossed the plane, outside the window, no
  /// detector saw.
  const sentences = {
    hit: (shot) => say('outcome.hit', {x: centimetres(shot.landingX), y: centimetres(shot.landingY)}),
    crossed: (shot) => say('outcome.crossed',
                           {x: centimetres(shot.landingX), y: centimetres(shot.landingY)}),
    turnedBack: () => say('outcome.turnedBack'),
    escaped: (shot) => say('outcome.escaped', {radius: shot.escapeRadius}),
    budgetSpent: (shot) => say('outcome.budgetSpent', {steps: shot.stepBudget}),
  };
  const outcome = (shot) =>
      session.hidden() && !shot.hit ? say('outcome.hidden') : sentences[shot.end](shot);

  function announce(shot, fired, count, detected, stopped) {
    let text = outcome(shot);
    if (count > 1) {
      text = say(stopped ? 'result.stopped' : 'result.burst',
                 {fired: fired, count: count, detected: detected, last: text});
    }
    const spot = session.spot();
    if (spot.hits > 1) {
      text += say('result.mean', {hits: spot.hits, meanX: numbers.fixed(spot.meanX, 3),
                                  meanY: numbers.fixed(spot.meanY, 3),
                                  sigmaX: numbers.fixed(spot.sigmaX, 3),
                                  sigmaY: numbers.fixed(spot.sigmaY, 3)});
    }
    result.textContent = text;
  }

  function recordLast(shot, fired) {
    latestWords = say('picture.latest', {outcome: outcome(shot)});
    // The last shot's numbers in full, for anyone who wants to compare them.
    status.dataset.seed = shot.seed;
    status.dataset.landingX = shot.landingX;
    status.dataset.landingY = shot.landingY;
    status.dataset.landingZ = shot.landingZ;
    status.dataset.steps = shot.steps;
    status.dataset.shots = Number(status.dataset.shots || 0) + fired;
  }

  function setBusy(value) {
    busy = value;
    fireButtons.forEach((button) => { button.disabled = value; });
    stopButton.disabled = !value;
  }

  function fireShots(count, button) {
    if (busy) return;
    const texts = typed();
    if (!checkEntries(texts)) return;
    const values = texts.map(numbers.read);
    rememberSettings(values);
    if (count === 1) {
      const shot = session.fire(values[0], values[1], values[2]);
      recordShots([shot], values);
      status.textContent = notice;
      drawAll();
      announce(shot, 1, 1, shot.hit ? 1 : 0, false);
      return;
    }
    fireBurst(count, button, values);
  }

  /// The shots' lines in the transcript, and the last one's numbers; values
  /// are the entries they were fired from.
  function recordShots(shots, values) {
    if (session.hidden()) {
      shots.forEach((shot) => kept.push([values[0], values[1], values[2], shot.seed]));
    }
    addToTranscript(shots.map((shot) => shot.text).join(''));
    recordLast(shots[shots.length - 1], shots.length);
    hasShot = true;
    if (session.hidden()) storage.save(link.mystery, kept);
  }

  /// A burst, flown by the page's workers and added here in shot order.
  function fireBurst(count, button, values) {
    setBusy(true);
    const generation = ++burstGeneration;
    session.startBurst();
    let fired = 0;
    let detected = 0;
    let shot = null;
    const started = performance.now();
    let drawn = started;
    const mystery = session.hidden() ? link.mystery : '';
    const finish = () => {
      burst = null;
      session.endBurst();
      status.textContent = notice + ' ' + pool.words.workers(used);
      drawDetector();
      if (shot) {
        announce(shot, fired, count, detected, fired < count);
      } else {
        result.textContent = pool.words.stoppedBeforeFirst;
      }
      // The last shot's path, flown again, in a task of its own, so that no
      // one task keeps the page waiting long.
      setTimeout(() => {
        if (generation !== burstGeneration) return;  // cleared meanwhile
        drawLastShot();
        setBusy(false);
        const focused = document.activeElement;
        if (!focused || focused === document.body || focused === stopButton ||
            focused === button) {
          button.focus();
        }
      }, 0);
    };
    let used = 0;
    const onShots = (packed, n) => {
      if (generation !== burstGeneration) return;  // cleared meanwhile
      const width = packed.length / n;
      const shots = [];
      for (let k = 0; k < n; ++k) {
        shot = session.acceptFlown(values[0], values[1], values[2],
                                   packed.subarray(k * width, (k + 1) * width));
        shots.push(shot);
        if (shot.hit) ++detected;
      }
      fired += n;
      recordShots(shots, values);
      used = burst.workers();
      if (fired >= count) {
        finish();
      } else if (performance.now() - drawn >= drawMilliseconds) {
        status.textContent =
            say('status.firing', {fired: fired, count: count, left: pool.timeLeft(started, fired, count)});
        drawDetector();
        drawn = performance.now();
      }
    };
    // The shots' seeds as the session gives them, counted from the shots
    // added so far.
    burst = pool.fly(count, (first, n) => {
      const seeds = [];
      for (let k = 0; k < n; ++k) seeds.push(session.seedAhead(first - fired + k));
      return {kind: 'beam', voltage: values[0], x: values[1], y: values[2], mystery: mystery,
              seeds: seeds};
    }, onShots);
    used = burst.workers();
    burst.finish = finish;
    result.textContent = say('result.firing', {count: count});
  }

  byId('controls').addEventListener('submit', (event) => {
    event.preventDefault();
    fireShots(1, byId('fire'));
  });
  byId('fire100').addEventListener('click', () => fireShots(100, byId('fire100')));
  stopButton.addEventListener('click', () => {
    if (!burst) return;
    burst.stop();
    burst.finish();
  });
  /// Forgets every shot, a mystery's kept ones too.
  function clearShots() {
    // A burst under way ends here, its remaining shots unfired.
    if (busy) {
      ++burstGeneration;
      if (burst) burst.stop();
      burst = null;
      session.endBurst();
      setBusy(false);
    }
    session.clear();
    hasShot = false;
    latestWords = say('result.none');
    kept.length = 0;
    if (session.hidden()) storage.forget(link.mystery);
    clearTranscript();
    status.textContent = notice;
    result.textContent = say('result.cleared');
    drawAll();
    clearedListeners.forEach((listener) => listener());
  }
  // Clear asks first: it forgets every shot, the fit and the next shot.
  const clearConfirm = byId('clear-confirm');
  let clearReturn = clearButton;
  function askToClear(from) {
    clearReturn = from;
    clearConfirm.hidden = false;
    byId('clear-no').focus();
  }
  function closeClear() {
    clearConfirm.hidden = true;
    clearReturn.focus();
  }
  clearButton.addEventListener('click', () => askToClear(clearButton));
  byId('clear-no').addEventListener('click', closeClear);
  clearConfirm.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') closeClear();
  });
  byId('clear-yes').addEventListener('click', () => {
    clearShots();
    closeClear();
  });
  function download(name, text, type) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], {type: type}));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }
  byId('download-csv').addEventListener('click', () =>
      download('measurements.csv', session.measurements(), 'text/csv'));
  byId('download-transcript').addEventListener('click', () =>
      download('transcript.txt', transcriptChunks.join(''), 'text/plain'));
  fields.forEach((field, i) => {
    byId(field).addEventListener('input', () => {
      if (byId(field + '-error').textContent) {
        const text = byId(field).value;
        const error = bindings.entryError(i, numbers.read(text));
        byId(field + '-error').textContent = error ? numbers.refusal(field, error, text) : '';
      }
    });
  });

  // ----- The settings in the link -----

  const notices = [];
  if (modules.language.unknown) notices.push(modules.language.unknown);
  if (seedText !== null && !session.seeded()) notices.push(say('status.badSeed'));
  // The address's numbers are the console's (a point, "-") in every
  // language; the fields show them in the page's.
  fields.forEach((field, i) => {
    const value = parameters.get(field);
    if (value === null) return;
    const error = bindings.entryError(i, value.split('\u2212').join('-'));
    if (error === '') {
      byId(field).value = numbers.marked(value);
    } else {
      notices.push(say('status.badLinkEntry', {name: field, value: value,
                                               message: numbers.refused(field, error),
                                               kept: byId(field).value}));
    }
  });
  if (notices.length === 0 || (notices.length === 1 && modules.language.unknown)) {
    notices.push(session.seeded() ? say('status.seeded', {seed: link.seed}) : say('status.random'));
  }
  if (link.mysteryText !== null) {
    notices.push(session.hidden() ? say('status.hidden', {mystery: link.mystery})
                                  : say('status.badMystery'));
  }
  for (const repeated of link.repeated) {
    notices.push(say('status.repeated', {
      name: repeated.name, times: repeated.values.length,
      values: repeated.values.map((value) => say('quoted', {text: value})).join(', '),
      first: repeated.values[0]}));
  }
  const notice = notices.join(' ');
  status.textContent = notice;

  if (session.hidden()) {
    // Nothing of the path, and nothing centred on any charge.
    byId('orbit-panel').hidden = true;
    byId('side-panel').hidden = true;
    restoreKept();
  }
  drawAll();
  setBusy(false);
  clearButton.disabled = false;
  byId('activities-link').addEventListener('click', () => { byId('activities').open = true; });

  /// A mystery's shots of an earlier visit, flown again with their seeds.
  function restoreKept() {
    const shots = storage.load(link.mystery);
    const output = [];
    let shot = null;
    for (const one of shots) {
      const entries = one.slice(0, 3).map(String);
      shot = session.fireSeeded(entries[0], entries[1], entries[2], Number(one[3]) >>> 0);
      if (!shot.fired) continue;
      kept.push(entries.concat([shot.seed]));
      output.push(shot.text);
    }
    if (!shot) return;
    addToTranscript(output.join(''));
    recordLast(shot, kept.length);
    hasShot = true;
    result.textContent = say('result.back', {count: kept.length, mystery: link.mystery,
                                             last: outcome(shot)});
  }

  return {
    session: session,
    /// Asks whether to forget every shot (a mystery's kept ones too); from
    /// is the control that the focus goes back to.
    askToClear: askToClear,
    /// Calls listener after the shots were cleared.
    onCleared(listener) { clearedListeners.push(listener); },
    /// Fills the beam's fields with a setting, ready to fire.
    setEntries(voltage, x, y) {
      byId('voltage').value = numbers.written(voltage);
      byId('x').value = numbers.written(x);
      byId('y').value = numbers.written(y);
      byId('fire').focus();
    },
  };
});
