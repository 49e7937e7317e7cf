// Finding the charge: Locate fits the charge to the beam's shots, as
// beam-scan locate fits their CSV; the next shot's setting; Reveal.

pageModules.define('locate', (modules) => {
  'use strict';
  const bindings = modules.bindings;
  const figures = modules.figures;
  const link = modules.link;
  const beam = modules.beam;
  const byId = (id) => document.getElementById(id);
  const mystery = link.parameters.get('mystery') || '';
  const hidden = beam.session.hidden();
  const locateButton = byId('locate');
  const nextButton = byId('next-shot');
  const revealButton = byId('reveal');
  const locateResult = byId('locate-result');
  const revealResult = byId('reveal-result');
  const locatePlot = byId('locate-plot');
  let revealed = false;
  let next = null;

  /// Fits the charge to the shots so far (revealing it when asked), as
  /// beam-scan locate fits their CSV.
  function locate(reveal) {
    const fit = bindings.locateShots(beam.session.measurements(), mystery, reveal);
    locateResult.textContent = fit.text;
    next = fit.found && fit.next ? fit : null;
    nextButton.disabled = next === null;
    nextButton.textContent = next ? 'Use the ' + next.nextText : 'Use the next shot';
    if (fit.revealed) revealResult.textContent = fit.revealed;
    figures.showReadable(locatePlot, fit.found ? fit.figure : '');
  }

  locateButton.addEventListener('click', () => locate(revealed));
  nextButton.addEventListener('click', () => {
    if (!next) return;
    beam.setEntries(next.nextVoltage, next.nextX, next.nextY);
  });
  revealButton.addEventListener('click', () => {
    revealed = true;
    revealButton.disabled = true;
    locate(true);
  });
  if (hidden) {
    byId('locate-title').textContent = 'Find the hidden charge';
    revealButton.disabled = false;
  } else {
    revealButton.hidden = true;
  }
  locateButton.disabled = false;
});
