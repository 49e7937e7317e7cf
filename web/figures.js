// The pictures on the page: beam-scan's SVG, drawn for the size shown, each
// in a shadow tree of its own so that the pictures' styles and ids stay
// apart; and projector mode, which draws everything for the back of a room.

pageModules.define('figures', (modules) => {
  'use strict';
  const link = modules.link;
  /// The smallest text of beam-scan's pictures (px at their own size).
  const smallestFigureText = 11;
  /// The smallest text the pictures show on a phone, and on larger screens.
  const phoneText = 12;
  const screenText = 16;
  const phoneWidth = 736;
  /// The smallest text in projector mode: readable from 8–10 m on a 2.2 m
  /// wide image of 1366 px.
  const projectorText = 32;
  const root = document.documentElement;

  /// How many page pixels a picture pixel takes: enough for its smallest
  /// text to be readable.
  function scale() {
    const text = root.classList.contains('projector') ? projectorText
                 : window.innerWidth <= phoneWidth   ? phoneText
                                                     : screenText;
    return text / smallestFigureText;
  }

  /// Puts an SVG document into host ('' empties it).
  function show(host, svg) {
    const root = host.shadowRoot || host.attachShadow({mode: 'open'});
    root.innerHTML = svg === ''
        ? ''
        : '<style>:host{display:block}svg{display:block;width:100%;height:auto}</style>' +
              svg.replace(/^<\?xml[^>]*>\s*/, '');
  }

  /// Shows a picture of fixed layout in host: at the scale that keeps its
  /// smallest text readable, or smaller where its box is narrower, for no
  /// picture is wider than its box.
  function showFitted(host, svg) {
    show(host, svg);
    const picture = host.shadowRoot.querySelector('svg');
    if (picture) {
      picture.style.maxWidth = Math.ceil(picture.viewBox.baseVal.width * scale()) + 'px';
    }
  }

  /// The width (picture px) of a picture that fills host.
  function width(host) {
    return Math.max(200, Math.floor(host.clientWidth / scale()));
  }

  /// Calls redraw 0.1 s after the window's size last changed.
  function onResize(redraw) {
    let timer = null;
    window.addEventListener('resize', () => {
      clearTimeout(timer);
      timer = setTimeout(redraw, 100);
    });
  }

  // Projector mode, from its button or ?projector=1.
  const button = document.getElementById('projector-mode');
  function setProjector(on) {
    root.classList.toggle('projector', on);
    button.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
  setProjector(link.projector);
  button.addEventListener('click', () => {
    const on = !root.classList.contains('projector');
    setProjector(on);
    link.keep('projector', on ? '1' : null);
    window.dispatchEvent(new Event('resize'));
  });

  return {scale: scale, show: show, showFitted: showFitted, width: width, onResize: onResize};
});
