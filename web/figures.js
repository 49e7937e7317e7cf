// The pictures on the page: beam-scan's SVG, drawn for the size shown, each
// in a shadow tree of its own so that the pictures' styles and ids stay
// apart; and projector mode, which draws everything for the back of a room.

pageModules.define('figures', (modules) => {
  'use strict';
  const link = modules.link;
  const numbers = modules.numbers;
  /// The smallest text of beam-scan's pictures (px at their own size).
  const smallestFigureText = 11;
  /// The smallest text the pictures show on a phone, and on larger screens.
  const phoneText = 12;
  const screenText = 16;
  const phoneWidth = 736;
  /// The smallest text in projector mode: readable from 8–10 m on a 2.2 m
  /// wide image of 1366 px.
  const projectorText = 32;
  /// The widest column (picture px) of a picture of fixed layout drawn for a
  /// phone: a phone 360 px wide has a box of some 327 px, which holds 299 at
  /// phoneText.
  const narrowColumn = 296;
  const root = document.documentElement;

  /// Whether the page is shown on a phone (not in projector mode).
  function onPhone() {
    return !root.classList.contains('projector') && window.innerWidth <= phoneWidth;
  }

  /// How many page pixels a picture pixel takes: enough for its smallest
  /// text to be readable.
  function scale() {
    const text = root.classList.contains('projector') ? projectorText
                 : onPhone()                          ? phoneText
                                                      : screenText;
    return text / smallestFigureText;
  }

  const pictureStyle = ':host{display:block}svg{display:block;width:100%;height:auto}';
  /// The marks of a picture's group of hits drawn in one task at most: a
  /// picture of more is shown once the rest came in tasks of their own.
  const marksPerTask = 2500;
  const hitsStart = '<g class="hits">';

  /// The numbers of a picture's texts and of its labels for a screen reader
  /// with the page's decimal mark, as the page writes every number (beam-scan
  /// draws them with a point, which is the English page's mark).
  function withPageMark(picture) {
    if (numbers.mark === '.' || !picture) return picture;
    const walker = document.createTreeWalker(picture, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.parentElement.closest('style')) node.nodeValue = numbers.inText(node.nodeValue);
    }
    const labelled = Array.from(picture.querySelectorAll('[aria-label]'));
    labelled.push(picture);
    for (const node of labelled) {
      if (node.hasAttribute('aria-label')) {
        node.setAttribute('aria-label', numbers.inText(node.getAttribute('aria-label')));
      }
    }
    return picture;
  }

  /// An SVG document parsed, outside the page, as its svg element, its
  /// numbers written in the page's language.
  function parse(svg) {
    const holder = document.createElement('div');
    holder.innerHTML = svg.replace(/^<\?xml[^>]*>\s*/, '');
    return withPageMark(holder.querySelector('svg'));
  }

  function rootOf(host) {
    return host.shadowRoot || host.attachShadow({mode: 'open'});
  }

  /// Shows a parsed picture in host, in place of what it showed.
  function place(host, picture) {
    const style = document.createElement('style');
    style.textContent = pictureStyle;
    rootOf(host).replaceChildren(style, picture);
  }

  /// The hit maps' pictures sit in one cell of a grid, where the next one
  /// is laid out unseen over the one in view until it is complete.
  const stackedStyle = ':host{display:block}.stack{display:grid;grid-template-columns:minmax(0,1fr)}' +
      'svg{display:block;width:100%;height:auto;grid-area:1/1}.coming{visibility:hidden}';

  function placeStacked(host, picture) {
    const style = document.createElement('style');
    style.textContent = stackedStyle;
    const stack = document.createElement('div');
    stack.className = 'stack';
    stack.appendChild(picture);
    rootOf(host).replaceChildren(style, stack);
  }

  /// Puts an SVG document into host ('' empties it).
  function show(host, svg) {
    host.drawing = (host.drawing || 0) + 1;  // a picture still coming in parts gives way
    if (svg === '') {
      rootOf(host).replaceChildren();
    } else {
      place(host, parse(svg));
    }
  }

  /// Makes the picture around the group kept (shown) that of the one around
  /// group (parsed, not shown): at each level from the group up to the svg,
  /// the neighbours that differ are replaced. The group and what is equal
  /// stay in place, so that the browser styles and lays out only what is new.
  function keepAround(kept, group) {
    let live = kept;
    let fresh = group;
    while (live.parentNode && live.tagName !== 'svg') {
      const liveParent = live.parentNode;
      const freshParent = fresh.parentNode;
      const before = Array.from(liveParent.childNodes);
      const after = Array.from(freshParent.childNodes);
      const liveAt = before.indexOf(live);
      const freshAt = after.indexOf(fresh);
      if (liveAt === freshAt && before.length === after.length) {
        after.forEach((node, k) => {
          if (k !== liveAt && !before[k].isEqualNode(node)) before[k].replaceWith(node);
        });
      } else {
        before.forEach((node) => { if (node !== live) node.remove(); });
        after.slice(0, freshAt).forEach((node) => liveParent.insertBefore(node, live));
        after.slice(freshAt + 1).forEach((node) => liveParent.appendChild(node));
      }
      for (const name of freshParent.getAttributeNames()) {
        if (liveParent.getAttribute(name) !== freshParent.getAttribute(name)) {
          liveParent.setAttribute(name, freshParent.getAttribute(name));
        }
      }
      live = liveParent;
      fresh = freshParent;
    }
  }

  /// The hits of a picture are drawn on a canvas in its group of class
  /// "hits", over its panel's clip rectangle: a raster costs the browser
  /// the same to lay out and paint whatever the number of marks, where an
  /// SVG of 10^4 circles costs it tens of ms a frame. The marks are the
  /// SVG's own (circles of a class, density cells of a colour), drawn in
  /// its order, each blended over those before as the SVG would; any other
  /// element stays in the SVG.
  const svgSpace = 'http://www.w3.org/2000/svg';
  const elementPattern = /<([a-zA-Z]+)((?:\s+[a-zA-Z-]+="[^"]*")*)\s*\/>/g;
  const attributePattern = /([a-zA-Z-]+)="([^"]*)"/g;
  const circlePattern = /^<circle class="([^"]*)" cx="([^"]*)" cy="([^"]*)" r="([^"]*)"\/>$/;
  const cellPattern =
      /^<rect x="([^"]*)" y="([^"]*)" width="([^"]*)" height="([^"]*)" fill="([^"]*)"\/>$/;

  /// The marks of an SVG fragment of hits, as {circles and cells, in order;
  /// rest: the SVG of the elements that are neither}.
  function marksOf(text) {
    const marks = [];
    const rest = [];
    for (const line of text.split('\n')) {
      // A circle or a density's cell as plot.cpp writes it, one a line, is
      // read at once (a density at the charge has 10^4 cells a panel); any
      // other element by its attributes.
      const circle = circlePattern.exec(line);
      if (circle) {
        marks.push({kind: 'circle', style: circle[1], x: Number(circle[2]), y: Number(circle[3]),
                    r: Number(circle[4])});
        continue;
      }
      const cell = cellPattern.exec(line);
      if (cell) {
        marks.push({kind: 'cell', style: cell[5], x: Number(cell[1]), y: Number(cell[2]),
                    width: Number(cell[3]), height: Number(cell[4])});
        continue;
      }
      for (const element of line.matchAll(elementPattern)) {
        const a = {};
        for (const pair of element[2].matchAll(attributePattern)) a[pair[1]] = pair[2];
        const names = Object.keys(a).sort().join();
        if (element[1] === 'circle' && names === 'class,cx,cy,r') {
          marks.push({kind: 'circle', style: a.class, x: Number(a.cx), y: Number(a.cy),
                      r: Number(a.r)});
        } else if (element[1] === 'rect' && names === 'fill,height,width,x,y') {
          marks.push({kind: 'cell', style: a.fill, x: Number(a.x), y: Number(a.y),
                      width: Number(a.width), height: Number(a.height)});
        } else {
          rest.push(element[0]);
        }
      }
    }
    return {marks: marks, rest: rest.join('\n')};
  }

  /// The canvas of a group of hits, made on first use over the clip
  /// rectangle of its panel, at the resolution of the screen for a picture
  /// roomIn(host) px wide. Its dataset.marks counts the marks drawn on it.
  function canvasOf(host, group) {
    let canvas = group.querySelector('canvas');
    if (canvas) return canvas;
    const svg = group.closest('svg');
    const id = /url\(#([^)]+)\)/.exec((group.closest('g[clip-path]') || group)
                                        .getAttribute('clip-path') || '');
    const clip = id && svg.querySelector('clipPath[id="' + id[1] + '"] > rect');
    const box = clip ? {x: clip.x.baseVal.value, y: clip.y.baseVal.value,
                        width: clip.width.baseVal.value, height: clip.height.baseVal.value}
                     : {x: 0, y: 0, width: svg.viewBox.baseVal.width,
                        height: svg.viewBox.baseVal.height};
    // The canvas's pixels are the screen's, its edges on theirs: the
    // browser then copies it as it is, where a canvas shifted by part of a
    // pixel would be blurred.
    const pixels = roomIn(host) / svg.viewBox.baseVal.width * (window.devicePixelRatio || 1);
    const left = Math.floor(box.x * pixels);
    const top = Math.floor(box.y * pixels);
    const right = Math.max(left + 1, Math.ceil((box.x + box.width) * pixels));
    const bottom = Math.max(top + 1, Math.ceil((box.y + box.height) * pixels));
    const holder = document.createElementNS(svgSpace, 'foreignObject');
    holder.setAttribute('x', left / pixels);
    holder.setAttribute('y', top / pixels);
    holder.setAttribute('width', (right - left) / pixels);
    holder.setAttribute('height', (bottom - top) / pixels);
    canvas = document.createElement('canvas');
    canvas.style.cssText = 'display:block;width:100%;height:100%;image-rendering:pixelated';
    canvas.width = right - left;
    canvas.height = bottom - top;
    canvas.box = {x: left / pixels, y: top / pixels};
    canvas.scale = pixels;
    canvas.styles = new Map();
    canvas.dataset.marks = '0';
    holder.appendChild(canvas);
    group.appendChild(holder);
    return canvas;
  }

  /// How the SVG paints a circle of class name, read from a circle of that
  /// class kept in the group (of no size, so that it paints nothing; it
  /// holds the canvas's colours, for anyone who checks them).
  function circleStyle(canvas, group, name) {
    let style = canvas.styles.get(name);
    if (style) return style;
    const probe = document.createElementNS(svgSpace, 'circle');
    probe.setAttribute('class', name);
    probe.setAttribute('r', '0');
    group.insertBefore(probe, group.firstChild);
    const computed = getComputedStyle(probe);
    const opacity = Number(computed.opacity);
    style = {fill: computed.fill, fillAlpha: Number(computed.fillOpacity) * opacity,
             stroke: computed.stroke, strokeAlpha: Number(computed.strokeOpacity) * opacity,
             strokeWidth: parseFloat(computed.strokeWidth) || 0};
    canvas.styles.set(name, style);
    return style;
  }

  /// Draws marks[from, to) on the group's canvas.
  function paint(canvas, group, marks, from, to) {
    const context = canvas.getContext('2d');
    const k = canvas.scale;
    context.setTransform(k, 0, 0, k, -canvas.box.x * k, -canvas.box.y * k);
    for (let i = from; i < to; ++i) {
      const mark = marks[i];
      if (mark.kind === 'cell') {
        context.globalAlpha = 1;
        context.fillStyle = mark.style;
        context.fillRect(mark.x, mark.y, mark.width, mark.height);
        continue;
      }
      const style = circleStyle(canvas, group, mark.style);
      context.beginPath();
      context.arc(mark.x, mark.y, mark.r, 0, 2 * Math.PI);
      if (style.fill !== 'none' && style.fillAlpha > 0) {
        context.globalAlpha = style.fillAlpha;
        context.fillStyle = style.fill;
        context.fill();
      }
      if (style.stroke !== 'none' && style.strokeAlpha > 0 && style.strokeWidth > 0) {
        context.globalAlpha = style.strokeAlpha;
        context.strokeStyle = style.stroke;
        context.lineWidth = style.strokeWidth;
        context.stroke();
      }
    }
    canvas.dataset.marks = String(Number(canvas.dataset.marks) + to - from);
  }

  /// Adds the hits of the SVG fragment text to group.
  function addHits(host, group, text) {
    const found = marksOf(text);
    if (found.rest !== '') group.insertAdjacentHTML('beforeend', found.rest);
    if (found.marks.length > 0) {
      paint(canvasOf(host, group), group, found.marks, 0, found.marks.length);
    }
  }

  /// Shows a picture whose hits are in its group of class "hits" (beam-scan's
  /// hit maps), drawn on a canvas. With adding, svg holds only the hits
  /// after those that host shows, which stay: only the new ones are drawn.
  /// Otherwise the picture comes whole; one of many hits comes in parts,
  /// marksPerTask hits a frame, made unseen over what host showed, which
  /// stays in view until the new one is complete. shown() is called once
  /// host shows it.
  function showHits(host, svg, adding, shown) {
    const token = host.drawing = (host.drawing || 0) + 1;
    const open = svg.indexOf(hitsStart);
    const close = open < 0 ? -1 : svg.indexOf('</g>', open);
    if (close < 0) {
      if (svg === '') {
        rootOf(host).replaceChildren();
      } else {
        placeStacked(host, parse(svg));
      }
      shown();
      return;
    }
    const start = open + hitsStart.length;
    const picture = parse(svg.slice(0, start) + svg.slice(close));
    const group = picture.querySelector('g.hits');
    const text = svg.slice(start, close);
    const kept = adding && host.shadowRoot ? host.shadowRoot.querySelector('g.hits') : null;
    if (kept) {
      addHits(host, kept, text);
      keepAround(kept, group);
      shown();
      return;
    }
    const found = marksOf(text);
    if (found.rest !== '') group.insertAdjacentHTML('beforeend', found.rest);
    const marks = found.marks;
    const stack = host.shadowRoot ? host.shadowRoot.querySelector('.stack') : null;
    const inParts = marks.length > marksPerTask && stack;
    if (inParts) {
      picture.classList.add('coming');
      stack.appendChild(picture);
    } else {
      placeStacked(host, picture);
    }
    const canvas = marks.length > 0 ? canvasOf(host, group) : null;
    let next = 0;
    const add = () => {
      if (host.drawing !== token) return;  // a newer picture took its place
      const end = Math.min(marks.length, next + marksPerTask);
      if (canvas) paint(canvas, group, marks, next, end);
      next = end;
      if (next < marks.length) {
        requestAnimationFrame(add);
        return;
      }
      if (inParts) {
        for (const node of Array.from(stack.childNodes)) {
          if (node !== picture) node.remove();
        }
        picture.classList.remove('coming');
      }
      shown();
    };
    add();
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

  /// The spans [left, right] (picture px) of a picture's pieces, one for
  /// each of its columns of panels (panelColumns), in a picture width px
  /// wide. Each reaches from just past the panels before it (their last
  /// tick's number) to just past its own: its axes' numbers and names lie
  /// to the left of its panels.
  function pieceSpans(columns, width) {
    const edge = (k) => k === 0 ? 0 : columns[k - 1][1] + 14;
    return columns.map((column, k) => [edge(k), k + 1 < columns.length ? edge(k + 1) : width]);
  }

  /// Shows a picture of fixed layout in host: whole at the scale that keeps
  /// its smallest text readable when its box is wide enough; else its
  /// columns of panels side by side as far as they fit and stacked below,
  /// with its heading and captions as the page's text, which wraps. On a
  /// phone a column wider than the box takes the picture narrowSvg in its
  /// place, if given: the same drawn with narrower columns (at most
  /// narrowColumn). A column wider than the box shrinks to fit it: no
  /// picture is wider than its box.
  function showFitted(host, svg, narrowSvg) {
    const token = host.drawing = (host.drawing || 0) + 1;
    const root = rootOf(host);
    // One parse: the pieces below are copies of this one picture.
    let picture = svg === '' ? null : parse(svg);
    if (!picture) {
      root.replaceChildren();
      return;
    }
    const readable = scale();
    let whole = picture.viewBox.baseVal;
    const room = roomIn(host);
    let columns = panelColumns(picture);
    if (whole.width * readable <= room || columns.length < 2) {
      picture.style.maxWidth = Math.ceil(whole.width * readable) + 'px';
      place(host, picture);
      return;
    }
    const widest = Math.max(...pieceSpans(columns, whole.width).map((span) => span[1] - span[0]));
    if (narrowSvg && onPhone() && widest * readable > room) {
      picture = parse(narrowSvg);
      whole = picture.viewBox.baseVal;
      columns = panelColumns(picture);
    }
    // The layout below is measured in the picture as drawn, unless known:
    // shown whole first, and cut into pieces in the task after.
    const layout = [room, readable, whole.width, whole.height, JSON.stringify(columns)].join();
    if (host.piecesLayout !== layout) {
      place(host, picture);
      setTimeout(() => {
        if (host.drawing === token) showPieces(host, picture, layout, columns);
      }, 0);
      return;
    }
    showPieces(host, picture, layout, columns);
  }

  /// The rest of showFitted: picture (viewBox whole, columns of panels)
  /// shown in pieces, their layout measured in picture unless known.
  function showPieces(host, picture, layout, columns) {
    const root = rootOf(host);
    const readable = scale();
    const whole = picture.viewBox.baseVal;
    const room = roomIn(host);
    const texts = (name) => Array.from(picture.querySelectorAll('text.' + name), (node) => {
      node.remove();
      return node.textContent;
    });
    const heading = texts('heading');
    const captions = texts('caption');
    // A burst redraws its picture as it grows: its panels keep their
    // places, so that they are measured once for each size of the box.
    const pieces = host.piecesLayout === layout ? host.pieces :
        pieceSpans(columns, whole.width).map((span) => {
      const left = span[0];
      const right = span[1];
      let bottom = 0;
      for (const node of picture.querySelectorAll('text, rect, line, path, circle, polyline')) {
        // What a panel clips lies within its frame, which is measured.
        if (node.closest('clipPath, defs, g[clip-path]')) continue;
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
    const paragraph = (name, text) => {
      const node = document.createElement('p');
      node.className = name;
      node.textContent = text;
      return node;
    };
    const style = document.createElement('style');
    style.textContent = ':host{display:block}.pieces{display:flex;flex-wrap:wrap;gap:0.5rem 0}' +
        'svg{display:block;height:auto}p{margin:0.2rem 0;font-size:1rem}' +
        '.heading{font-weight:bold;text-align:center}';
    const row = document.createElement('div');
    row.className = 'pieces';
    // Each piece shows its own panels' marks: the others', outside its
    // view, would only cost the browser their copying and drawing.
    const columnOf = (group) => {
      const id = /url\(#([^)]+)\)/.exec(group.getAttribute('clip-path'));
      const clip = id && picture.querySelector('clipPath[id="' + id[1] + '"] > rect');
      if (!clip) return -1;
      const middle = clip.x.baseVal.value + clip.width.baseVal.value / 2;
      return pieces.findIndex((piece) => middle >= piece[0] && middle < piece[1]);
    };
    const others = (node, k) =>
        node.nodeType === 1 && node.matches('g[clip-path]') && columnOf(node) !== k;
    const copies = pieces.map((piece, k) => {
      if (k === 0) return picture;
      const copy = picture.cloneNode(false);
      for (const node of Array.from(picture.childNodes)) {
        if (!others(node, k)) copy.appendChild(node.cloneNode(true));
      }
      return copy;
    });
    for (const node of Array.from(picture.childNodes)) {
      if (others(node, 0)) node.remove();
    }
    copies.forEach((piece) => row.appendChild(piece));
    root.replaceChildren.apply(root, [style].concat(
        heading.map((text) => paragraph('heading', text)), [row],
        captions.map((text) => paragraph('caption', text))));
    copies.forEach((piece, k) => {
      const left = pieces[k][0];
      const right = pieces[k][1];
      const bottom = pieces[k][2];
      piece.setAttribute('viewBox', left + ' ' + top + ' ' + (right - left) + ' ' + (bottom - top));
      piece.removeAttribute('width');
      piece.removeAttribute('height');
      piece.style.width = Math.min(room, Math.ceil((right - left) * readable)) + 'px';
    });
  }

  /// The widths of the boxes shown, read once for each size of the window:
  /// a width read after the page changed would lay it out again at once.
  const widths = new Map();
  window.addEventListener('resize', () => widths.clear());

  /// The width of host's box (page px).
  function roomIn(host) {
    let room = widths.get(host);
    if (room === undefined) {
      room = host.clientWidth;
      if (room > 0) widths.set(host, room);
    }
    return room;
  }

  /// The width (picture px) of a picture that fills host.
  function width(host) {
    return Math.max(200, Math.floor(roomIn(host) / scale()));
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

  return {scale: scale, show: show, showHits: showHits, showFitted: showFitted, width: width,
          narrowColumn: narrowColumn, onResize: onResize};
});
