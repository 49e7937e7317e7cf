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
    'figure.spotArea', 'figure.beyond', 'figure.hit', 'figure.density', 'figure.latest',
    'figure.aim', 'figure.mean', 'figure.ellipse', 'figure.charge', 'figure.shiftKey',
    'figure.chargeWay', 'figure.enlarged', 'figure.sideZ', 'figure.sideTitle',
    'figure.detectorWindow', 'figure.windowEdges', 'figure.leavesView', 'figure.leaveView',
    'figure.chargeShort', 'figure.rMin', 'figure.b', 'figure.theta', 'figure.along',
    'figure.across', 'figure.orbitTitle', 'figure.flown', 'figure.exact', 'figure.asymptotes',
    'figure.vertex', 'figure.bMeasure', 'figure.thetaMeasure', 'figure.rMinMeasure',
  ];
  const pictureWords = modules.language.pictureWords(pictureKeys);
  session.setPictureWords(pictureWords);
  /// Under a mystery the shots are kept in the browser as they come
  /// (storage.js): when it is full, the status says how many are kept.
  let storageFull = '';
  const clearedListeners = [];
  const restoredListeners = [];
  const transcript = byId('transcript');
  const status = byId('status');
  const result = byId('result');
  const fireButtons = ['fire', 'fire100', 'download-csv', 'download-transcript'].map(byId);
  const stopButton = byId('stop');
  const clearButton = byId('clear');
  let busy = false;
  let burst = null;  // "Fire 100" under way, in the pool
  let restoring = null;  // a mystery's kept shots flown again, in the pool
  let burstGeneration = 0;
  /// Fire's and Fire 100's shots not flown yet, in the order asked for:
  /// {values, count, button}. Each flies in the pool after the one before.
  const waiting = [];
  let flying = false;
  /// The latest shot as fire describes it, for its pictures.
  let lastShot = null;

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
  /// What the detector's picture shows: its hits and width, and whether
  /// they were a density; and whether a picture is still coming in parts.
  let detectorShown = {hits: 0, width: 0, dense: false};
  let spotShown = {hits: 0, width: 0};
  let drawing = 0;
  let drawAgain = false;
  /// Counts the drawings of the detector's pictures: a part of one that
  /// comes in a later task gives way to a newer one.
  let detectorGeneration = 0;
  let keyShown = '';
  /// A picture drawn whole (the spot in an area of its own, a density) is
  /// drawn no more often than this (ms), nor than ten times what it last
  /// took; meanwhile it waits, and is drawn when due.
  const wholeMilliseconds = 1000;
  const whole = {detector: {at: -Infinity, cost: 0}, spot: {at: -Infinity, cost: 0}};
  const wait = (which) => whole[which].at + Math.max(wholeMilliseconds, 10 * whole[which].cost);
  let lateTimer = null;
  function drawLater(which, now) {
    if (lateTimer !== null) return;
    lateTimer = setTimeout(() => {
      lateTimer = null;
      drawDetector();
    }, Math.max(0, wait(which) - now));
  }

  /// Draws the detector's pictures anew, after those still coming in parts
  /// (unless restart: they give way, as after Clear or a new size).
  function drawDetector(restart) {
    if (drawing > 0 && !restart) {
      drawAgain = true;
      return;
    }
    if (restart) {
      detectorShown = {hits: 0, width: 0, dense: false};
      spotShown = {hits: 0, width: 0};
    }
    drawAgain = false;
    const spot = session.spot();
    // The sizes first, then the changes: each size read after a change
    // would lay the page out again.
    const detector = byId('detector');
    const spotHost = byId('spot');
    const key = byId('detector-key');
    const spotPanel = byId('spot-panel');
    const width = figureWidth(detector);
    const keyWidth = figureWidth(key);
    let spotWidth = spotPanel.hidden ? 0 : figureWidth(spotHost);
    const detectorLabel = session.hidden()
        ? (spot.dense ? 'picture.detectorDenseHidden' : 'picture.detectorHidden')
        : (spot.dense ? 'picture.detectorDense' : 'picture.detector');
    detector.setAttribute('aria-label', say(detectorLabel, {latest: latestWords}));
    spotHost.setAttribute('aria-label',
                          say('picture.spot', {count: spot.hits, latest: latestWords}));
    if (spotPanel.hidden === spot.enlarged) {
      spotPanel.hidden = !spot.enlarged;
      if (spot.enlarged) spotWidth = figureWidth(spotHost);
    }
    const shown = () => {
      if (--drawing === 0 && drawAgain) drawDetector();
    };
    // The window's hits stay where they are drawn: only the new ones are
    // added, unless the width changed or the hits became a density.
    const now = performance.now();
    const due = (which) => restart || now >= wait(which);
    const adding = !spot.dense && !detectorShown.dense && detectorShown.width === width &&
                   detectorShown.hits > 0 && detectorShown.hits <= spot.allHits;
    const windowDrawn = adding || !spot.dense || due('detector');
    // The spot's panel follows its mean and spread: its hits are added to
    // the one shown while its area stays close, else it is drawn whole.
    // After a window drawn whole it comes in a task of its own: each of
    // the two, whole, costs tens of ms at 10^4 hits.
    const generation = ++detectorGeneration;
    const drawSpot = () => {
      if (generation !== detectorGeneration) return;  // a newer drawing took its place
      const hits = session.spot().spotHits;
      const keep = spotShown.width === spotWidth && spotShown.hits > 0 &&
                   spotShown.hits <= hits;
      const spotAnswer = spot.enlarged
          ? session.spotFigure(spotWidth, keep ? spotShown.hits : 0, keep, !due('spot'))
          : {svg: '', adding: false};
      if (spotAnswer.svg !== '') {
        if (!spotAnswer.adding) whole.spot.at = now;
        spotShown = {hits: hits, width: spotWidth};
        figures.showHits(spotHost, spotAnswer.svg, spotAnswer.adding, () => {
          if (!spotAnswer.adding) whole.spot.cost = performance.now() - now;
          shown();
        });
        return;
      }
      if (spot.enlarged) {
        drawLater('spot', now);
      } else {
        spotShown = {hits: 0, width: 0};
        showFigure(spotHost, '');
      }
      shown();
    };
    drawing = (windowDrawn ? 1 : 0) + 1;
    if (windowDrawn) {
      const svg = session.detectorFigure(width, adding ? detectorShown.hits : 0);
      detectorShown = {hits: spot.allHits, width: width, dense: spot.dense};
      if (!adding) whole.detector.at = now;
      figures.showHits(detector, svg, adding, () => {
        if (!adding) whole.detector.cost = performance.now() - now;
        shown();
      });
    } else {
      drawLater('detector', now);
    }
    if (windowDrawn && !adding) {
      setTimeout(drawSpot, 0);
    } else {
      drawSpot();
    }
    const keySvg = session.detectorKey(keyWidth);
    if (keySvg !== keyShown) showFigure(key, keySvg);
    keyShown = keySvg;
  }

  let traceGeneration = 0;

  /// The latest shot's path from the side and in its orbit plane: flown
  /// again with its path kept, in a worker; the empty beam line before any
  /// shot. The side view's dataset.shots is the shots fired when it was drawn.
  function drawLastShot() {
    // Under a mystery an experimenter sees the aim and the landing, never
    // the path: its bends would tell where the charge is.
    if (session.hidden()) return;
    const request = Object.assign({kind: 'trace', words: pictureWords}, lastShot || {});
    for (const id of ['side-xz', 'side-yz']) {
      const host = byId(id);
      const width = figureWidth(host);
      const name = id === 'side-xz' ? 'sideXz' : 'sideYz';
      request[name + 'Width'] = width;
      request[name + 'Height'] = Math.round(Math.min(320, Math.max(230, 0.36 * width)));
    }
    request.orbitWidth = figureWidth(byId('orbit-plane'));
    const words = latestWords;
    const fired = status.dataset.shots || '0';
    const generation = ++traceGeneration;
    const draw = (pictures) => {
      if (generation !== traceGeneration) return;  // a later shot's are coming
      byId('side-xz').setAttribute('aria-label', say('picture.sideXz', {latest: words}));
      byId('side-yz').setAttribute('aria-label', say('picture.sideYz', {latest: words}));
      showFigure(byId('side-xz'), pictures.sideXz);
      showFigure(byId('side-yz'), pictures.sideYz);
      const orbit = byId('orbit-plane');
      orbit.setAttribute('aria-label', say('picture.orbit', {latest: words}));
      showFigure(orbit, pictures.orbit);
      byId('orbit-empty').hidden = pictures.orbit !== '';
      byId('side-panel').dataset.shots = fired;
    };
    if (lastShot) {
      pool.job(request, (reply) => draw(reply.pictures));
    } else {
      draw(bindings.tracePictures(request));
    }
  }

  function drawAll() {
    drawDetector(true);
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

  /// The chunks on screen, as blocks of text, and their lines; the download
  /// has every line, which the session writes again from the shots. During
  /// a burst the lines come on screen once a frame (each time the
  /// transcript is laid out anew): those not shown yet wait in pending.
  let linesOnScreen = 0;
  const pending = [];
  let pendingLines = 0;
  let flushAsked = false;
  const countLines = (text) => text.split('\n').length - 1;

  function addToTranscript(text, now) {
    const lines = countLines(text);
    pending.push({text: text, lines: lines});
    pendingLines += lines;
    // Lines that would scroll off before they are shown are never shown.
    while (pendingLines - pending[0].lines >= linesShown) pendingLines -= pending.shift().lines;
    if (now) {
      showPending();
    } else if (!flushAsked) {
      flushAsked = true;
      requestAnimationFrame(showPending);
    }
  }

  function showPending() {
    flushAsked = false;
    if (pending.length === 0) return;
    // A block of its own: the browser lays out the new lines alone, not
    // every line on screen again.
    const node = document.createElement('div');
    node.textContent = pending.map((chunk) => chunk.text).join('');
    node.lines = pendingLines;
    pending.length = 0;
    pendingLines = 0;
    transcript.appendChild(node);
    linesOnScreen += node.lines;
    while (linesOnScreen - transcript.firstChild.lines >= linesShown) {
      linesOnScreen -= transcript.firstChild.lines;
      transcript.firstChild.remove();
    }
    transcript.scrollTop = transcript.scrollHeight;
  }

  function clearTranscript() {
    pending.length = 0;
    pendingLines = 0;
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
    lastShot = shot;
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

  /// Fire and Fire 100: the entries as the console takes them, and the
  /// shots queued behind any still flying.
  function fireShots(count, button) {
    const texts = typed();
    if (!checkEntries(texts)) return;
    const values = texts.map(numbers.read);
    rememberSettings(values);
    waiting.push({values: values, count: count, button: button});
    if (!flying) flyNext();
  }

  /// What a worker flies for the shots of the given seeds (burst_worker.js).
  function beamMessage(values, seeds) {
    return {kind: 'beam', voltage: values[0], x: values[1], y: values[2],
            mystery: session.hidden() ? link.mystery : '', seeds: seeds};
  }

  /// The next shots asked for: Fire's one shot, or Fire 100's burst.
  function flyNext() {
    const next = waiting.shift();
    flying = next !== undefined;
    if (!flying) return;
    if (next.count > 1) {
      fireBurst(next.count, next.button, next.values);
      return;
    }
    const values = next.values;
    const generation = burstGeneration;
    pool.fly(1, () => beamMessage(values, [session.seedAhead(0)]), (packed, n) => {
      if (generation !== burstGeneration) return;  // cleared meanwhile
      const block = session.acceptFlown(values[0], values[1], values[2], packed, n);
      recordShots(block, values, n, true);
      status.textContent = notice;
      announce(block.last, 1, 1, block.detected, false);
      drawDetector();
      drawLastShot();
      flyNext();
    });
  }

  /// The shots' lines in the transcript, and the last one's numbers: block
  /// is n shots as acceptFlown gives them, fired from the entries values.
  function recordShots(block, values, n, now) {
    addToTranscript(block.text, now);
    recordLast(block.last, n);
    if (session.hidden()) keep(values, block.seeds);
  }

  /// Keeps a mystery's shots of the given entries and seeds for a reload;
  /// once the browser's storage is full the status says which are kept.
  function keep(values, seeds) {
    const kept = storage.append(link.mystery, values[0], values[1], values[2], seeds);
    if (kept === null || storageFull !== '') return;
    storageFull = say('status.storageFull', {kept: kept, mystery: link.mystery});
    notice = notice + ' ' + storageFull;
    status.textContent = notice;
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
    // Stop shows at once that the burst ended; the pictures follow in
    // tasks of their own.
    const finish = () => {
      burst = null;
      session.endBurst();
      showPending();
      status.textContent = notice + ' ' + pool.words.workers(used);
      if (shot) {
        announce(shot, fired, count, detected, fired < count);
      } else {
        result.textContent = pool.words.stoppedBeforeFirst;
      }
      setTimeout(() => {
        if (generation !== burstGeneration) return;  // cleared meanwhile
        drawDetector();
        drawLastShot();
        setBusy(false);
        const focused = document.activeElement;
        // Back where it was clicked, which is in view: no scrolling, and so
        // no layout of the page at once.
        if (!focused || focused === document.body || focused === stopButton ||
            focused === button) {
          button.focus({preventScroll: true});
        }
        flyNext();
      }, 0);
    };
    let used = 0;
    const onShots = (packed, n) => {
      if (generation !== burstGeneration) return;  // cleared meanwhile
      const block = session.acceptFlown(values[0], values[1], values[2], packed, n);
      shot = block.last;
      detected += block.detected;
      fired += n;
      recordShots(block, values, n, fired >= count);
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
      return beamMessage(values, seeds);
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
    // A burst under way ends here, its remaining shots unfired, and so do
    // the shots asked for after it.
    ++burstGeneration;
    waiting.length = 0;
    flying = false;
    if (busy) {
      if (burst) burst.stop();
      burst = null;
      session.endBurst();
      setBusy(false);
    }
    session.clear();
    lastShot = null;
    latestWords = say('result.none');
    if (restoring) {
      restoring.stop();
      restoring = null;
      restoredListeners.forEach((listener) => listener());
    }
    if (session.hidden()) storage.forget(link.mystery);
    if (storageFull !== '') notice = notice.slice(0, notice.length - storageFull.length - 1);
    storageFull = '';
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
      download('transcript.txt', session.transcript(), 'text/plain'));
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
  let notice = notices.join(' ');
  status.textContent = notice;

  if (session.hidden()) {
    // Nothing of the path, and nothing centred on any charge.
    byId('orbit-panel').hidden = true;
    byId('side-panel').hidden = true;
  }
  drawAll();
  setBusy(false);
  clearButton.disabled = false;
  // The workers start now, so that the first shot does not wait for them.
  pool.start();
  if (session.hidden()) restoreKept();
  byId('activities-link').addEventListener('click', () => { byId('activities').open = true; });

  /// A mystery's shots of an earlier visit, flown again with their seeds
  /// by the pool's workers and added in the order fired; the page is busy
  /// meanwhile, and says how far it came.
  function restoreKept() {
    const runs = [];
    let count = 0;
    for (const run of storage.load(link.mystery)) {
      const values = run.slice(0, 3).map(String);
      // Entries the console refuses (a browser's storage edited by hand)
      // fly nothing.
      if (values.some((text, i) => bindings.entryError(i, text) !== '')) continue;
      const seeds = run[3].map((seed) => Number(seed) >>> 0);
      const last = runs[runs.length - 1];
      // The storage's parts cut a setting's shots; a block need not.
      if (last && last.values.join() === values.join()) {
        last.seeds.push(...seeds);
      } else {
        runs.push({values: values, seeds: seeds, first: count});
      }
      count += seeds.length;
    }
    if (count === 0) return;
    const runAt = (shot) => {
      let r = runs.length - 1;
      while (runs[r].first > shot) --r;
      return r;
    };
    setBusy(true);
    stopButton.disabled = true;  // every kept shot comes back, or a reload would differ
    flying = true;
    const generation = burstGeneration;
    const started = performance.now();
    let restored = 0;
    let drawn = started;
    let shot = null;
    const progress = () => say('status.restoring', {
      count: count, done: restored, mystery: link.mystery,
      left: pool.timeLeft(started, restored, count)});
    status.textContent = progress();
    restoring = pool.fly(count, (first, n) => {
      const run = runs[runAt(first)];
      return beamMessage(run.values, run.seeds.slice(first - run.first, first - run.first + n));
    }, (packed, n) => {
      if (generation !== burstGeneration) return;  // cleared meanwhile
      const values = runs[runAt(restored)].values;
      const block = session.acceptFlown(values[0], values[1], values[2], packed, n);
      addToTranscript(block.text, false);
      recordLast(block.last, n);
      shot = block.last;
      restored += n;
      if (restored < count) {
        if (performance.now() - drawn >= drawMilliseconds) {
          status.textContent = progress();
          drawn = performance.now();
          // The first picture of the kept hits is drawn whole: in a task
          // of its own, after the one that added them.
          setTimeout(() => {
            if (generation === burstGeneration) drawDetector();
          }, 0);
        }
        return;
      }
      restoring = null;
      restoredListeners.forEach((listener) => listener());
      showPending();
      status.textContent = notice;
      result.textContent = say('result.back', {count: count, mystery: link.mystery,
                                               last: outcome(shot)});
      setTimeout(() => {
        if (generation === burstGeneration) drawDetector();
      }, 0);
      setBusy(false);
      flyNext();
    }, (first) => {
      const run = runs[runAt(first)];
      return run.first + run.seeds.length - first;
    });
  }

  return {
    session: session,
    /// Asks whether to forget every shot (a mystery's kept ones too); from
    /// is the control that the focus goes back to.
    askToClear: askToClear,
    /// Calls listener after the shots were cleared.
    onCleared(listener) { clearedListeners.push(listener); },
    /// True while a mystery's kept shots are flown again after a reload;
    /// listener is called once they are all back (or cleared).
    restoring: () => restoring !== null,
    onRestored(listener) { restoredListeners.push(listener); },
    /// Fills the beam's fields with a setting, ready to fire.
    setEntries(voltage, x, y) {
      byId('voltage').value = numbers.written(voltage);
      byId('x').value = numbers.written(x);
      byId('y').value = numbers.written(y);
      byId('fire').focus();
    },
  };
});
