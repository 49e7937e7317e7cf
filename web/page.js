// The page's script: it reads the fields, asks the WebAssembly module (the
// console program's code) for every answer, and draws the pictures. It
// computes nothing of the simulation itself.

Module['onRuntimeInitialized'] = function () {
  'use strict';
  const SVG = 'http://www.w3.org/2000/svg';
  const fields = ['voltage', 'x', 'y'];
  const line = Module.beamLine();
  const cm = 100;
  /// Longest run of shots (ms) between pauses of "Fire 100", so that the
  /// page stays responsive even to shots of a million steps.
  const sliceMilliseconds = 50;

  const seedText = new URLSearchParams(window.location.search).get('seed');
  const session = new Module.PageSession(seedText === null ? '' : seedText);
  const byId = (id) => document.getElementById(id);
  const transcript = byId('transcript');
  const status = byId('status');
  const buttons = ['fire', 'fire100', 'clear'].map(byId);
  let hits = [];
  let busy = false;

  // The labels are the console's own questions.
  fields.forEach((field, i) => {
    byId(field + '-label').textContent = Module.entryPrompt(i).replace(/:\s*$/, '');
  });

  function element(name, attributes, parent) {
    const node = document.createElementNS(SVG, name);
    for (const key in attributes) node.setAttribute(key, attributes[key]);
    if (parent) parent.appendChild(node);
    return node;
  }

  function text(parent, x, y, content, anchor) {
    const node = element('text', {x: x, y: y, 'text-anchor': anchor || 'middle'}, parent);
    node.textContent = content;
    return node;
  }

  function clearNode(node) {
    while (node.firstChild) node.removeChild(node.firstChild);
  }

  // A linear map of one coordinate onto the picture.
  function scale(fromLow, fromHigh, toLow, toHigh) {
    return (value) => toLow + ((value - fromLow) * (toHigh - toLow)) / (fromHigh - fromLow);
  }

  function polyline(parent, points, toX, toY, className) {
    const coordinates = [];
    for (let i = 0; i + 2 < points.length; i += 3) {
      coordinates.push(toX(points[i + 2]).toFixed(2) + ',' + toY(points[i]).toFixed(2));
    }
    return element('polyline', {points: coordinates.join(' '), class: className}, parent);
  }

  function chargeMark(parent, x, y, radius) {
    element('circle', {cx: x, cy: y, r: radius, class: 'charge'}, parent);
    element('line', {x1: x - radius * 0.6, y1: y, x2: x + radius * 0.6, y2: y,
                     stroke: '#fff', 'stroke-width': 1.5}, parent);
  }

  // The detector window, 40 cm x 40 cm, seen from the gun: x to the right,
  // y up, with the charge's projection and every hit.
  const detector = byId('detector');
  const half = line.detectorHalfWidth * cm;
  const toDetectorX = scale(-half, half, 20, 300);
  const toDetectorY = scale(-half, half, 300, 20);
  const hitLayer = (function drawDetector() {
    for (let v = -half; v <= half; v += 5) {
      element('line', {x1: toDetectorX(v), y1: 20, x2: toDetectorX(v), y2: 300, class: 'grid'},
              detector);
      element('line', {x1: 20, y1: toDetectorY(v), x2: 300, y2: toDetectorY(v), class: 'grid'},
              detector);
    }
    element('rect', {x: 20, y: 20, width: 280, height: 280, class: 'frame'}, detector);
    text(detector, 160, 314, 'x (cm)');
    text(detector, 20, 314, String(-half));
    text(detector, 300, 314, String(half));
    text(detector, 10, 24, String(half));
    text(detector, 10, 302, String(-half));
    chargeMark(detector, toDetectorX(line.chargeX * cm), toDetectorY(line.chargeY * cm), 5);
    return element('g', {}, detector);
  })();
  const latestMark = element('circle', {r: 7, class: 'latest', visibility: 'hidden'}, detector);

  function drawHit(shot) {
    element('circle', {cx: toDetectorX(shot.landingX * cm), cy: toDetectorY(shot.landingY * cm),
                       r: 2.2, class: 'hit'}, hitLayer);
  }

  function markLatest(shot) {
    if (shot && shot.hit) {
      latestMark.setAttribute('cx', toDetectorX(shot.landingX * cm));
      latestMark.setAttribute('cy', toDetectorY(shot.landingY * cm));
      latestMark.setAttribute('visibility', 'visible');
    } else {
      latestMark.setAttribute('visibility', 'hidden');
    }
  }

  function summarizeHits(shot) {
    let summary = hits.length === 1 ? '1 hit' : hits.length + ' hits';
    if (shot) {
      summary += shot.hit
          ? '; the latest, circled, at (' + (shot.landingX * cm).toFixed(1) + ', ' +
                (shot.landingY * cm).toFixed(1) + ') cm.'
          : '; the latest shot missed the detector.';
    } else {
      summary += '.';
    }
    byId('detector-summary').textContent = summary + ' The purple mark is the charge.';
  }

  // The last shot's path: the whole flight, and the region around the charge.
  function drawSide(shot) {
    const side = byId('side');
    clearNode(side);
    const toX = scale(-10.3, 0.5, 64, 630);
    const toY = scale(-0.45, 0.45, 220, 10);
    element('line', {x1: toX(-10.3), y1: toY(0), x2: toX(0.5), y2: toY(0), class: 'grid'}, side);
    element('rect', {x: 64, y: 10, width: 566, height: 210, class: 'frame'}, side);
    element('line', {x1: toX(0), y1: toY(-line.detectorHalfWidth), x2: toX(0),
                     y2: toY(line.detectorHalfWidth), class: 'detector'}, side);
    for (const z of [-10, -8, -6, -4, -2, 0]) text(side, toX(z), 236, z + ' m');
    for (const x of [-40, -20, 0, 20, 40]) text(side, 58, toY(x / cm) + 4, x + ' cm', 'end');
    chargeMark(side, toX(line.chargeZ), toY(line.chargeX), 4);
    if (!shot) return;
    polyline(side, shot.path, toX, toY, 'path');
    polyline(side, shot.orbit, toX, toY, 'orbit');
  }

  function drawNear(shot) {
    const near = byId('near');
    clearNode(near);
    const size = shot ? shot.nearHalfSize : 0.05;
    const toX = scale(line.chargeZ - size, line.chargeZ + size, 20, 300);
    const toY = scale(line.chargeX - size, line.chargeX + size, 300, 20);
    element('rect', {x: 20, y: 20, width: 280, height: 280, class: 'frame'}, near);
    if (line.chargeZ + size > 0) {
      element('line', {x1: toX(0), y1: 20, x2: toX(0), y2: 300, class: 'detector'}, near);
    }
    const width = (2 * size * cm).toPrecision(2);
    text(near, 160, 314, width + ' cm across; the beam comes from the left');
    const clip = element('clipPath', {id: 'near-clip'}, near);
    element('rect', {x: 20, y: 20, width: 280, height: 280}, clip);
    const inside = element('g', {'clip-path': 'url(#near-clip)'}, near);
    if (shot) {
      polyline(inside, shot.path, toX, toY, 'path');
      polyline(inside, shot.orbit, toX, toY, 'orbit');
    }
    chargeMark(near, toX(line.chargeZ), toY(line.chargeX), 4);
  }

  function showErrors(errors) {
    fields.forEach((field, i) => {
      byId(field + '-error').textContent = errors[i];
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
      status.textContent = 'Nothing fired: correct the marked entry.';
      return false;
    }
    return true;
  }

  function record(shot, output) {
    output.push(shot.text);
    if (shot.hit) {
      hits.push(shot);
      drawHit(shot);
    }
  }

  function finish(shot, output) {
    transcript.appendChild(document.createTextNode(output.join('')));
    transcript.scrollTop = transcript.scrollHeight;
    markLatest(shot);
    summarizeHits(shot);
    drawSide(shot);
    drawNear(shot);
    const where = shot.hit ? 'hit the detector' : 'missed the detector';
    status.textContent = 'Shot with spread seed ' + shot.seed + ' ' + where + ' after ' +
                         shot.steps + ' steps.';
    // The last shot's numbers in full, for anyone who wants to compare them.
    status.dataset.seed = shot.seed;
    status.dataset.landingX = shot.landingX;
    status.dataset.landingY = shot.landingY;
    status.dataset.landingZ = shot.landingZ;
    status.dataset.steps = shot.steps;
    status.dataset.shots = Number(status.dataset.shots || 0) + output.length;
  }

  function setBusy(value) {
    busy = value;
    buttons.forEach((button) => { button.disabled = value; });
  }

  function fireShots(count) {
    if (busy) return;
    const values = entries();
    if (!checkEntries(values)) return;
    setBusy(true);
    if (count > 1) session.startBurst();
    const output = [];
    let fired = 0;
    const slice = () => {
      let shot = null;
      const sliceStart = performance.now();
      do {
        shot = session.fire(values[0], values[1], values[2], fired === count - 1);
        record(shot, output);
        ++fired;
      } while (fired < count && performance.now() - sliceStart < sliceMilliseconds);
      if (fired < count) {
        status.textContent = 'Firing: ' + fired + ' of ' + count + ' shots…';
        setTimeout(slice, 0);
      } else {
        if (count > 1) session.endBurst();
        finish(shot, output);
        setBusy(false);
      }
    };
    if (count === 1) {
      slice();
    } else {
      setTimeout(slice, 0);
    }
  }

  byId('controls').addEventListener('submit', (event) => {
    event.preventDefault();
    fireShots(1);
  });
  byId('fire100').addEventListener('click', () => fireShots(100));
  byId('clear').addEventListener('click', () => {
    hits = [];
    clearNode(hitLayer);
    clearNode(transcript);
    markLatest(null);
    summarizeHits(null);
    drawSide(null);
    drawNear(null);
    status.textContent = 'Cleared.';
  });
  fields.forEach((field, i) => {
    byId(field).addEventListener('input', () => {
      if (byId(field + '-error').textContent) {
        byId(field + '-error').textContent = Module.entryError(i, byId(field).value);
      }
    });
  });

  drawSide(null);
  drawNear(null);
  setBusy(false);
  if (seedText !== null && !session.seeded()) {
    status.textContent = 'The seed must be a whole number from 0 to 2^64 − 1; the clock ' +
                         'seeds the shots instead.';
  } else {
    status.textContent = session.seeded()
        ? 'Ready. Shot k takes the spread seed of beam-scan\'s shot k for run seed ' + seedText +
              '.'
        : 'Ready. The clock seeds each shot\'s spread, as in the console program.';
  }
  document.body.setAttribute('data-ready', 'true');
};
