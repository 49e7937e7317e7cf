// The pictures on the page: beam-scan's SVG, drawn for the size shown, each
// in a shadow tree of its own so that the pictures' styles and ids stay apart.

pageModules.define('figures', () => {
  'use strict';
  /// The smallest text of beam-scan's pictures (px at their own size).
  const smallestFigureText = 11;
  /// The smallest text the pictures show on a phone, and on larger screens.
  const phoneText = 12;
  const screenText = 16;
  const phoneWidth = 736;

  /// How many page pixels a picture pixel takes: enough for its smallest
  /// text to be readable.
  function scale() {
    return (window.innerWidth <= phoneWidth ? phoneText : screenText) / smallestFigureText;
  }

  /// Puts an SVG document into host ('' empties it).
  function show(host, svg) {
    const root = host.shadowRoot || host.attachShadow({mode: 'open'});
    root.innerHTML = svg === ''
        ? ''
        : '<style>:host{display:block}svg{display:block;width:100%;height:auto}</style>' +
              svg.replace(/^<\?xml[^>]*>\s*/, '');
  }

  /// Shows svg in host at the scale that keeps its smallest text readable:
  /// wider than its panel when need be, which then scrolls sideways.
  function showReadable(host, svg) {
    show(host, svg);
    const picture = host.shadowRoot.querySelector('svg');
    if (picture) {
      picture.style.minWidth = Math.ceil(picture.viewBox.baseVal.width * scale()) + 'px';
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

  return {scale: scale, show: show, showReadable: showReadable, width: width, onResize: onResize};
});
