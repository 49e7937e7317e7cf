// A mystery's shots kept in the browser, so that the hidden-charge lab
// survives a reload: each shot's entries and spread seed, which fly it again
// to the same bits. They are kept append-only, in parts of at most
// shotsPerPart shots under numbered keys: a block of shots rewrites the last
// part alone, so that a session's writes grow with its shots, not with
// their square.

pageModules.define('storage', () => {
  'use strict';
  /// The key of the shots kept whole by earlier versions of the page, and
  /// of part n of a mystery's shots.
  const wholeKey = (mystery) => 'electron-beam: the shots of mystery ' + mystery;
  const partKey = (mystery, n) => wholeKey(mystery) + ', part ' + n;
  /// The shots of one part: its rewrite after each block stays short.
  const shotsPerPart = 250;

  /// The browser's storage, or null where it is refused (private windows,
  /// some settings for files opened from disk). It is read, not written: a
  /// full one still brings back what it keeps.
  const store = (() => {
    try {
      const storage = window.localStorage;
      storage.getItem(wholeKey(''));
      return storage;
    } catch (error) {
      return null;
    }
  })();

  const read = (key) => {
    try {
      const value = JSON.parse(store.getItem(key) || 'null');
      return Array.isArray(value) ? value : null;
    } catch (error) {
      return null;
    }
  };

  /// A part holds runs of shots at one setting: [[voltage, x, y, [seed, ...]], ...].
  const isRun = (run) => Array.isArray(run) && run.length === 4 && Array.isArray(run[3]);

  /// What is kept of the mystery being added to: its parts so far, the
  /// last one's runs and shots, the shots kept, and whether the storage
  /// refused a write (no later shot is kept then, so that those kept have
  /// no gap).
  let open = null;

  /// The runs of each of a mystery's parts in order, up to the first one
  /// missing or unreadable.
  function readParts(mystery) {
    const parts = [];
    for (let runs = read(partKey(mystery, 0)); runs; runs = read(partKey(mystery, parts.length))) {
      parts.push(runs.filter(isRun));
    }
    return parts;
  }

  const shotsIn = (runs) => runs.reduce((sum, run) => sum + run[3].length, 0);

  /// The open mystery, opened when it is another from its parts: those
  /// given, as a reload has read them already, else those read now.
  function opened(mystery, parts) {
    if (open && open.mystery === mystery) return open;
    const all = parts || readParts(mystery);
    const last = all.length > 0 ? all[all.length - 1] : [];
    open = {
      mystery: mystery, parts: all.length, runs: last, shotsInPart: shotsIn(last),
      kept: all.reduce((sum, runs) => sum + shotsIn(runs), 0), full: false,
    };
    return open;
  }

  /// Adds shots at one setting to the open mystery's last part, a new one
  /// when it is full, and writes that part; false when the storage refused.
  function add(kept, voltage, x, y, seeds) {
    let from = 0;
    while (from < seeds.length) {
      if (kept.parts === 0 || kept.shotsInPart >= shotsPerPart) {
        ++kept.parts;
        kept.runs = [];
        kept.shotsInPart = 0;
      }
      const n = Math.min(seeds.length - from, shotsPerPart - kept.shotsInPart);
      const part = seeds.slice(from, from + n);
      const last = kept.runs[kept.runs.length - 1];
      const runs = last && last[0] === voltage && last[1] === x && last[2] === y
          ? kept.runs.slice(0, -1).concat([[voltage, x, y, last[3].concat(part)]])
          : kept.runs.concat([[voltage, x, y, part]]);
      try {
        store.setItem(partKey(kept.mystery, kept.parts - 1), JSON.stringify(runs));
      } catch (error) {
        if (kept.shotsInPart === 0) --kept.parts;
        return false;
      }
      kept.runs = runs;
      kept.shotsInPart += n;
      kept.kept += n;
      from += n;
    }
    return true;
  }

  function forget(mystery) {
    if (!store) return;
    store.removeItem(wholeKey(mystery));
    for (let n = 0; store.getItem(partKey(mystery, n)) !== null; ++n) {
      store.removeItem(partKey(mystery, n));
    }
    if (open && open.mystery === mystery) open = null;
  }

  return {
    available: store !== null,
    /// The kept shots of a mystery as runs at one setting, [[voltage, x,
    /// y, [seed, ...]], ...], in the order fired: the parts', after those
    /// that an earlier version of the page kept whole (which this moves
    /// into parts, where they fit).
    load(mystery) {
      if (!store) return [];
      const whole = (read(wholeKey(mystery)) || [])
          .filter((shot) => Array.isArray(shot) && shot.length === 4)
          .map((shot) => [shot[0], shot[1], shot[2], [shot[3]]]);
      // One read of the parts serves both what comes back and what the
      // next shots are added to.
      const parts = readParts(mystery);
      const kept = opened(mystery, parts);
      if (whole.length > 0 && kept.parts === 0) {
        // Into parts, once, so that every later write is a part's; where
        // they do not fit, the shots stay as they were.
        if (whole.every((run) => add(kept, run[0], run[1], run[2], run[3]))) {
          store.removeItem(wholeKey(mystery));
        } else {
          for (let n = 0; n < kept.parts; ++n) store.removeItem(partKey(mystery, n));
          open = null;
          opened(mystery, []).kept = whole.length;
        }
      } else {
        kept.kept += whole.length;
      }
      return whole.concat(...parts);
    },
    /// Keeps shots of the mystery at one setting (the entries as fired)
    /// after those kept. Returns how many of its shots are kept when the
    /// storage is full (it keeps none after the first it refused, so that
    /// a reload brings back every shot up to there), or null while every
    /// shot is kept.
    append(mystery, voltage, x, y, seeds) {
      if (!store) return null;
      const kept = opened(mystery);
      if (!kept.full && !add(kept, voltage, x, y, seeds)) kept.full = true;
      return kept.full ? kept.kept : null;
    },
    /// Forgets every kept shot of the mystery.
    forget: forget,
  };
});
