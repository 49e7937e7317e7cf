// The page's script: it reads the fields, asks the WebAssembly module (the
// console program's and beam-scan's code) for every answer and picture, and
// lays the pictures out. It computes nothing of the simulation itself, and
// draws nothing: the pictures are beam-scan's SVG, drawn for the size shown.

Module['onRuntimeInitialized'] = function () {
  'use strict';
  const fields = ['voltage', 'x', 'y'];
  /// Longest run of shots (ms) between pauses of "Fire 100", so that the
  /// page stays responsive even to shots of a million steps.
  const sliceMilliseconds = 50;
  /// The smallest text of beam-scan's pictures (px at their own size).
  const smallestFigureText = 11;
  /// The smallest text the pictures show on a phone, and on larger screens.
  const phoneText = 12;
  const screenText = 16;
  const phoneWidth = 736;

  const byId = (id) => document.getElementById(id);
  const parameters = new URLSearchParams(window.location.search);
  const seedText = parameters.get('seed');
  const mysteryText = parameters.get('mystery');
  const session = new Module.PageSession(seedText === null ? '' : seedText,
                                         mysteryText === null ? '' : mysteryText);
  // The experiments locate the charge from the session's shots.
  Module['pageSession'] = session;
  const transcript = byId('transcript');
  const status = byId('status');
  const result = byId('result');
  const fireButtons = ['fire', 'fire100', 'download-csv'].map(byId);
  const stopButton = byId('stop');
  const clearButton = byId('clear');
  let busy = false;
  let stopRequested = false;
  let burstGeneration = 0;
  let hasShot = false;

  /// A console message as the page shows it: without the trailing ": ".
  const shown = (message) => message.replace(/:\s*$/, '');

  // The labels are the console's own questions.
  fields.forEach((field, i) => {
    byId(field + '-label').textContent = shown(Module.entryPrompt(i));
  });

  // ----- The pictures -----

  /// How many page pixels a picture pixel takes: enough for its smallest
  /// text to be readable.
  function figureScale() {
    return (window.innerWidth <= phoneWidth ? phoneText : screenText) / smallestFigureText;
  }

  /// Puts an SVG document into host, in a shadow tree of its own so that
  /// the pictures' styles and ids stay apart.
  function showFigure(host, svg) {
    const root = host.shadowRoot || host.attachShadow({mode: 'open'});
    root.innerHTML = svg === ''
        ? ''
        : '<style>:host{display:block}svg{display:block;width:100%;height:auto}</style>' +
              svg.replace(/^<\?xml[^>]*>\s*/, '');
  }

  // The experiments' pictures follow the same rules.
  Module['figureScale'] = figureScale;
  Module['showFigure'] = showFigure;

  /// The width (picture px) of a picture that fills host.
  function figureWidth(host) {
    return Math.max(200, Math.floor(host.clientWidth / figureScale()));
  }

  function drawDetector() {
    const spot = session.spot();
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
    for (const id of ['side-xz', 'side-yz']) {
      const host = byId(id);
      const width = figureWidth(host);
      const height = Math.round(Math.min(320, Math.max(230, 0.36 * width)));
      showFigure(host, session.sideFigure(id === 'side-xz', width, height));
    }
    const orbit = byId('orbit-plane');
    showFigure(orbit, session.orbitPlaneFigure(figureWidth(orbit)));
    byId('orbit-empty').hidden = hasShot && !session.hidden();
  }

  function drawAll() {
    drawDetector();
    drawLastShot();
  }

  let resizeTimer = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(drawAll, 100);
  });

  // ----- The entries -----

  function showErrors(errors) {
    fields.forEach((field, i) => {
      byId(field + '-error').textContent = shown(errors[i]);
      byId(field).setAttribute('aria-invalid', errors[i] ? 'true' : 'false');
    });
  }

  function entries() {
    return fields.map((field) => byId(field).value);
  }

  // Every entry as the console would take it: the console's message beside
  // each field it would reject, and nothing fired then.
  function checkEntries(values) {
    const errors = values.map((value, i) => Module.entryError(i, value));
    showErrors(errors);
    const first = errors.findIndex((error) => error !== '');
    if (first >= 0) {
      byId(fields[first]).focus();
      result.textContent = 'Nothing fired: ' + shown(errors[first]) + '.';
      return false;
    }
    return true;
  }

  // The link carries the settings, so that it opens ready to fire them.
  function rememberSettings(values) {
    const query = new URLSearchParams();
    if (session.seeded()) query.set('seed', seedText);
    fields.forEach((field, i) => query.set(field, values[i].trim()));
    try {
      window.history.replaceState(null, '', '?' + query.toString());
    } catch (error) {
      // A page opened from disk may not change its address: nothing is lost.
    }
  }

  // ----- Firing -----

  const signed = (value) => value.toFixed(3).replace(/^-(?=.*[1-9])/, '\u2212').replace(/^-/, '');

  function announce(shot, fired, count, detected, stopped) {
    let text = shot.outcome;
    if (count > 1) {
      text = (stopped ? 'Stopped after ' + fired + ' of ' + count + ' shots'
                      : fired + ' shots') +
             ', ' + detected + ' detected. The last: ' + text;
    }
    const spot = session.spot();
    if (spot.hits > 1) {
      text += ' Mean of the ' + spot.hits + ' hits at this setting: (' + signed(spot.meanX) +
              ' cm, ' + signed(spot.meanY) + ' cm), standard deviation (' +
              signed(spot.sigmaX) + ' cm, ' + signed(spot.sigmaY) + ' cm).';
    }
    result.textContent = text;
  }

  function recordLast(shot, fired) {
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
    const values = entries();
    if (!checkEntries(values)) return;
    rememberSettings(values);
    setBusy(true);
    stopRequested = false;
    const generation = ++burstGeneration;
    if (count > 1) session.startBurst();
    let fired = 0;
    let detected = 0;
    let shot = null;
    const end = () => {
      if (count > 1) session.endBurst();
      setBusy(false);
      const focused = document.activeElement;
      if (!focused || focused === document.body || focused === stopButton || focused === button) {
        button.focus();
      }
    };
    const slice = () => {
      if (generation !== burstGeneration) return;  // cleared meanwhile
      const output = [];
      const sliceStart = performance.now();
      do {
        shot = session.fire(values[0], values[1], values[2]);
        output.push(shot.text);
        if (shot.hit) ++detected;
        ++fired;
      } while (fired < count && !stopRequested &&
               performance.now() - sliceStart < sliceMilliseconds);
      transcript.appendChild(document.createTextNode(output.join('')));
      transcript.scrollTop = transcript.scrollHeight;
      recordLast(shot, output.length);
      hasShot = true;
      if (fired < count && !stopRequested) {
        status.textContent = 'Firing: ' + fired + ' of ' + count + ' shots…';
        drawDetector();
        setTimeout(slice, 0);
        return;
      }
      status.textContent = notice;
      drawAll();
      announce(shot, fired, count, detected, fired < count);
      end();
    };
    if (count === 1) {
      slice();
    } else {
      result.textContent = 'Firing ' + count + ' shots…';
      setTimeout(slice, 0);
    }
  }

  byId('controls').addEventListener('submit', (event) => {
    event.preventDefault();
    fireShots(1, byId('fire'));
  });
  byId('fire100').addEventListener('click', () => fireShots(100, byId('fire100')));
  stopButton.addEventListener('click', () => { stopRequested = true; });
  clearButton.addEventListener('click', () => {
    // A burst under way ends here, its remaining shots unfired.
    if (busy) {
      ++burstGeneration;
      session.endBurst();
      setBusy(false);
    }
    session.clear();
    hasShot = false;
    transcript.textContent = '';
    status.textContent = notice;
    result.textContent = 'Cleared: no shots.';
    drawAll();
  });
  byId('download-csv').addEventListener('click', () => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([session.measurements()], {type: 'text/csv'}));
    link.download = 'measurements.csv';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  });
  fields.forEach((field, i) => {
    byId(field).addEventListener('input', () => {
      if (byId(field + '-error').textContent) {
        byId(field + '-error').textContent = shown(Module.entryError(i, byId(field).value));
      }
    });
  });

  // ----- The settings in the link -----

  const notices = [];
  if (seedText !== null && !session.seeded()) {
    notices.push('The seed must be a whole number from 0 to 2^64 − 1; the clock seeds the ' +
                 'shots instead.');
  }
  fields.forEach((field, i) => {
    const value = parameters.get(field);
    if (value === null) return;
    const error = Module.entryError(i, value);
    if (error === '') {
      byId(field).value = value;
    } else {
      notices.push('The link\'s ' + field + ' "' + value + '" is not accepted (' +
                   shown(error) + '); the field keeps ' + byId(field).value + '.');
    }
  });
  if (notices.length === 0) {
    notices.push(session.seeded()
        ? 'Shot k takes the spread seed of beam-scan\'s shot k for run seed ' + seedText + '.'
        : 'The clock seeds each shot\'s spread, as in the console program.');
  }
  if (mysteryText !== null) {
    notices.push(session.hidden()
        ? 'The field charge is hidden (mystery ' + mysteryText + '): find it.'
        : 'The mystery must be a whole number from 0 to 2^64 − 1; the charge is the beam ' +
              'line\'s own.');
  }
  const notice = notices.join(' ');
  status.textContent = notice;

  if (session.hidden()) {
    byId('orbit-empty').textContent = 'The view around the charge is drawn about it: hidden ' +
                                      'with the charge.';
  }
  drawAll();
  setBusy(false);
  clearButton.disabled = false;
  document.body.setAttribute('data-ready', 'true');
};
