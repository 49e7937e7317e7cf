// Finding the charge: Locate fits the charge to the beam's shots, as
// beam-scan locate fits their CSV; the next shot's setting; the mystery
// number; and Reveal, which asks first and works only after a Locate.

pageModules.define('locate', (modules) => {
  'use strict';
  const bindings = modules.bindings;
  const figures = modules.figures;
  const link = modules.link;
  const beam = modules.beam;
  const numbers = modules.numbers;
  const say = modules.language.say;
  const byId = (id) => document.getElementById(id);
  const mystery = link.mystery === null ? '' : link.mystery;
  const hidden = beam.session.hidden();
  const locateButton = byId('locate');
  const nextButton = byId('next-shot');
  const revealButton = byId('reveal');
  const locateResult = byId('locate-result');
  const revealResult = byId('reveal-result');
  const locatePlot = byId('locate-plot');
  const confirmation = byId('reveal-confirm');
  let revealed = false;
  let located = false;
  let next = null;
  /// The picture shown, as drawn for a wide box and a narrow one.
  let shown = ['', ''];

  const names = new Intl.ListFormat(modules.language.code, {type: 'conjunction'});
  /// x, y, z and Q with the numbers given (as the C++ side writes them).
  const byParameter = (values) => ({x: numbers.marked(values[0]), y: numbers.marked(values[1]),
                                    z: numbers.marked(values[2]), Q: numbers.marked(values[3])});

  /// The sentence of why the data leave the charge undetermined, by the
  /// fit's status.
  const reasons = {
    allMissed: 'locate.reason.allMissed', oneSetting: 'locate.reason.oneSetting',
    noFit: 'locate.reason.noFit', notDetermined: 'locate.reason.notDetermined',
    atBoundary: 'locate.reason.atBoundary', ambiguous: 'locate.reason.ambiguous',
    notParabolic: 'locate.reason.notParabolic',
  };

  /// Why the data do not determine the charge, and what shots would help.
  function notDetermined(fit) {
    const reason = say(reasons[fit.status], {
      edges: fit.edges, solution: numbers.inText(fit.solution || ''),
      other: numbers.inText(fit.other || ''), deviance: numbers.marked(fit.deviance || ''),
      name: fit.profiled, unit: fit.profiledUnit, at: numbers.marked(fit.profiledAt || ''),
      rise: numbers.marked(fit.profileRise || '')});
    const nearer = ['atBoundary', 'ambiguous', 'notParabolic'].includes(fit.status);
    const said = {detected: fit.detected, missed: fit.missed, reason: numbers.inText(reason),
                  advice: say(nearer ? 'locate.advice.nearer' : 'locate.advice.more')};
    return fit.undetermined.length === 0
        ? say('locate.undeterminedAll', said)
        : say('locate.undetermined', Object.assign({names: names.format(fit.undetermined)}, said));
  }

  /// What the fit found, line for line as beam-scan locate says it, in the
  /// page's language: the estimates and their correlations as they are, the
  /// sentences around them in words. The table of correlations is one
  /// entry, which the picture's name leaves out.
  function fitLines(fit) {
    if (fit.errorLine) return [say('locate.badLine', {line: fit.errorLine, error: fit.error})];
    const nextLine = () => say('locate.nextLine', {
      voltage: numbers.marked(fit.nextVoltage), x: numbers.marked(fit.nextX),
      y: numbers.marked(fit.nextY), chance: fit.nextChance});
    if (!fit.found) return fit.next ? [notDetermined(fit), nextLine()] : [notDetermined(fit)];
    const lines = [numbers.inText(fit.estimates.trimEnd()),
                   say('locate.correlation') + '\n' + numbers.inText(fit.correlations.trimEnd()),
                   say('locate.chiSquare', {chi: numbers.marked(fit.chiSquare),
                                            freedom: fit.degreesOfFreedom,
                                            p: numbers.marked(fit.pValue)}),
                   say('locate.shots', {detected: fit.detected, count: fit.settings,
                                        missed: fit.missed})];
    if (fit.next) lines.push(nextLine());
    return lines;
  }

  /// The report's lines on the page, each ending its line in the text as
  /// beam-scan's do: the correlations (the second entry of a fit found) as
  /// a table, the rest as sentences.
  function showLines(lines, found) {
    locateResult.replaceChildren(...lines.map((text, k) => {
      const table = found && k === 1;
      const part = document.createElement(table ? 'pre' : 'p');
      part.textContent = k + 1 < lines.length ? text + '\n' : text;
      if (table) part.tabIndex = 0;  // a table scrolled sideways is reached by the keyboard
      return part;
    }));
  }

  /// The hidden charge, and each estimate's pull when the fit found one.
  function revealText(revealed) {
    const truth = say('reveal.truth', byParameter(revealed.truth));
    return revealed.pulls ? truth + '\n' + say('reveal.pulls', byParameter(revealed.pulls)) : truth;
  }

  /// The texts of locate's picture, drawn by the C++ in the page's language.
  const pictureKeys = [
    'figure.region', 'figure.whereCharge', 'figure.onDetector', 'figure.aimShort',
    'figure.measured', 'figure.predicted', 'figure.residual', 'figure.xyRegion',
    'figure.zqRegion', 'figure.estimate', 'figure.regionKey', 'figure.revealed',
    'figure.oneSigma',
  ];

  /// Fits the charge to the shots so far (revealing it when asked), as
  /// beam-scan locate fits their CSV.
  function locate(reveal) {
    const fit = bindings.locateShots(beam.session.measurements(), mystery, reveal,
                                     modules.language.pictureWords(pictureKeys),
                                     figures.narrowColumn);
    const lines = fitLines(fit);
    showLines(lines, fit.found);
    next = fit.next ? fit : null;
    nextButton.disabled = next === null;
    nextButton.textContent = next
        ? say('locate.nextShot', {voltage: numbers.marked(next.nextVoltage),
                                  x: numbers.marked(next.nextX), y: numbers.marked(next.nextY)})
        : say('locate.next');
    if (fit.revealed) revealResult.textContent = revealText(fit.revealed);
    shown = fit.found ? [fit.figure, fit.narrowFigure] : ['', ''];
    figures.showFitted(locatePlot, shown[0], shown[1]);
    locatePlot.setAttribute('aria-label', say('locate.pictureDrawn', {
      fit: lines.filter((line, k) => !(fit.found && k === 1)).join('; ').split('\n').join('; ')}));
  }

  /// Forgets the fit and the next shot, as when there are no shots.
  function forget() {
    next = null;
    nextButton.disabled = true;
    nextButton.textContent = say('locate.next');
    locateResult.textContent = '';
    shown = ['', ''];
    figures.show(locatePlot, '');
  }

  figures.onResize(() => { if (shown[0] !== '') figures.showFitted(locatePlot, shown[0], shown[1]); });
  locateButton.addEventListener('click', () => {
    locate(revealed);
    if (hidden && !revealed && !located) {
      located = true;
      revealButton.disabled = false;
      byId('reveal-note').hidden = true;
    }
  });
  nextButton.addEventListener('click', () => {
    if (!next) return;
    beam.setEntries(next.nextVoltage, next.nextX, next.nextY);
  });
  beam.onCleared(forget);

  // ----- Reveal: asked first, announced, the focus kept on a control -----

  function closeConfirmation(focus) {
    confirmation.hidden = true;
    focus.focus();
  }
  revealButton.addEventListener('click', () => {
    if (revealed || !located) return;
    confirmation.hidden = false;
    byId('reveal-no').focus();
  });
  byId('reveal-no').addEventListener('click', () => closeConfirmation(revealButton));
  confirmation.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') closeConfirmation(revealButton);
  });
  byId('reveal-yes').addEventListener('click', () => {
    revealed = true;
    revealButton.disabled = true;
    locate(true);
    closeConfirmation(locateButton);
  });

  // ----- The mystery number, for a page opened from a file -----

  const mysteryField = byId('mystery');
  const mysteryError = byId('mystery-error');
  if (hidden) mysteryField.value = mystery;
  byId('mystery-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const number = link.wholeNumber(mysteryField.value.trim());
    mysteryField.setAttribute('aria-invalid', number === null ? 'true' : 'false');
    if (number === null) {
      mysteryError.textContent = say('mystery.refused');
      mysteryField.focus();
      return;
    }
    mysteryError.textContent = '';
    window.location.search = link.address({}, {mystery: number});
  });
  const again = byId('mystery-again');
  again.hidden = !hidden;
  again.addEventListener('click', () => beam.askToClear(again));

  if (hidden) {
    byId('locate-title').textContent = say('locate.titleHidden');
    byId('reveal-panel').hidden = false;
    byId('activity-rutherford').hidden = true;
  }
  // A fit of the kept shots waits until they are all back.
  locateButton.disabled = beam.restoring();
  beam.onRestored(() => { locateButton.disabled = false; });
});
