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

  /// The columns of a picture's panels, [left, right] in picture px, from
  /// the panels' clip rectangles, left to right.
  function panelColumns(picture) {
    const spans = Array.from(picture.querySelectorAll('clipPath > rect'), (rect) =>
        [rect.x.baseVal.value, rect.x.baseVal.value + rect.width.baseVal.value]);
    spans.sort((a, b) => a[0] - b[0]);
    const columns = [];
    for (const span of spans) {
      const last = columns[columns.length - 1];
      if (last && span[0] < last[1]) {
        last[1] = Math.max(last[1], span[1]);
      } else {
        columns.push(span.slice());
      }
    }
    return columns;
  }

  /// Shows a picture of fixed layout in host: whole at the scale that keeps
  /// its smallest text readable when its box is wide enough; else its
  /// columns of panels side by side as far as they fit and stacked below,
  /// with its heading and captions as the page's text, which wraps. A
  /// column wider than the box shrinks to fit it: no picture is wider than
  /// its box.
  function showFitted(host, svg) {
    show(host, svg);
    const root = host.shadowRoot;
    const picture = root.querySelector('svg');
    if (!picture) return;
    const readable = scale();
    const whole = picture.viewBox.baseVal;
    const room = host.clientWidth;
    const columns = panelColumns(picture);
    if (whole.width * readable <= room || columns.length < 2) {
      picture.style.maxWidth = Math.ceil(whole.width * readable) + 'px';
      return;
    }
    const texts = (name) => Array.from(picture.querySelectorAll('text.' + name), (node) => {
      node.remove();
      return node.textContent;
    });
    const heading = texts('heading');
    const captions = texts('caption');
    // Each column reaches from just past the panels before it (their last
    // tick's number) to just past its own: its axes' numbers and names lie
    // to the left of its panels.
    const edge = (k) => k === 0 ? 0 : columns[k - 1][1] + 14;
    // A burst redraws its picture as it grows: its panels keep their
    // places, so that they are measured once for each size of the box.
    const layout = [room, readable, whole.width, whole.height, JSON.stringify(columns)].join();
    const pieces = host.piecesLayout === layout ? host.pieces : columns.map((column, k) => {
      const left = edge(k);
      const right = k + 1 < columns.length ? edge(k + 1) : whole.width;
      let bottom = 0;
      for (const node of picture.querySelectorAll('text, rect, line, path, circle, polyline')) {
        if (node.closest('clipPath, defs')) continue;
        const box = node.getBBox();
        const middle = box.x + box.width / 2;
        if (box.width < whole.width * 0.9 && middle >= left && middle < right) {
          bottom = Math.max(bottom, box.y + box.height);
        }
      }
      return [left, right, Math.min(whole.height, bottom + 8)];
    });
    host.piecesLayout = layout;
    host.pieces = pieces;
    const top = 32;  // below the heading, which the page writes instead
    const markup = picture.outerHTML;
    const paragraph = (name, text) => '<p class="' + name + '">' +
        text.replace(/&/g, '&amp;').replace(/</g, '&lt;') + '</p>';
    root.innerHTML =
        '<style>:host{display:block}.pieces{display:flex;flex-wrap:wrap;gap:0.5rem 0}' +
        'svg{display:block;height:auto}p{margin:0.2rem 0;font-size:1rem}' +
        '.heading{font-weight:bold;text-align:center}</style>' +
        heading.map((text) => paragraph('heading', text)).join('') +
        '<div class="pieces">' + pieces.map(() => markup).join('') + '</div>' +
        captions.map((text) => paragraph('caption', text)).join('');
    root.querySelectorAll('svg').forEach((piece, k) => {
      const left = pieces[k][0];
      const right = pieces[k][1];
      const bottom = pieces[k][2];
      piece.setAttribute('viewBox', left + ' ' + top + ' ' + (right - left) + ' ' + (bottom - top));
      piece.removeAttribute('width');
      piece.removeAttribute('height');
      piece.style.width = Math.min(room, Math.ceil((right - left) * readable)) + 'px';
    });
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
