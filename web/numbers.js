// Numbers as the page reads and writes them, in the page's language: its
// decimal mark (a point in English, a comma in German) and the true minus
// sign "−", which the page writes and so reads too. The C++ side reads and
// writes the console's numbers (a point, "-"): read turns an entry into
// those, and written turns them back. It also says what is wrong with an
// entry that cannot be read.

pageModules.define('numbers', (modules) => {
  'use strict';
  const language = modules.language;
  const say = language.say;
  const minus = '\u2212';
  const mark = new Intl.NumberFormat(language.code).formatToParts(0.5)
      .find((part) => part.type === 'decimal').value;

  /// An entry as the console reads it: the true minus sign as "-", and the
  /// page's decimal mark as the console's point. The other mark becomes the
  /// one the console refuses (a comma), so that "10.000" in German is
  /// refused, not read as 10.
  const read = (text) => {
    const plain = String(text).split(minus).join('-');
    return mark === '.' ? plain
                        : plain.replace(/[.,]/g, (found) => (found === mark ? '.' : ','));
  };

  /// The console's "-" in front of a number: kept where the page's mark is
  /// the console's point, so that its numbers are beam-scan's to the
  /// character, and the true minus sign elsewhere.
  const signs = (text) =>
      mark === '.' ? text : text.replace(/(^|[^0-9A-Za-z])-(?=[0-9.,])/g, '$1' + minus);

  /// A number as the console writes it, with the page's decimal mark.
  const marked = (text) => signs(String(text).replace(/\./g, mark));

  /// A number as the console or beam-scan writes it ("-2.5", "1e-05"), as
  /// the page writes it: its decimal mark, and a true minus sign in front.
  const written = (text) => marked(text).replace(/^-/, minus);

  /// A sentence of the C++ side with the page's decimal mark in its numbers.
  const inText = (text) =>
      mark === '.' ? text : signs(text.replace(/([0-9])\.([0-9])/g, '$1' + mark + '$2'));

  /// value with digits decimals, in the page's language: no grouping, a
  /// true minus sign, and none for a value that rounds to zero.
  const fixedFormats = new Map();
  function fixed(value, digits) {
    if (!fixedFormats.has(digits)) {
      fixedFormats.set(digits, new Intl.NumberFormat(language.code, {
        minimumFractionDigits: digits, maximumFractionDigits: digits, useGrouping: false,
        signDisplay: 'negative'}));
    }
    return fixedFormats.get(digits).format(value).replace(/^-/, minus);
  }

  /// What is wrong with an entry the console refuses (its text as typed),
  /// in words, or '' when it is a number and only out of range.
  function problem(text) {
    const entry = read(text).trim();
    const number = '[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?';
    if (entry === '') return say('entry.empty');
    if (new RegExp('^' + number + '\\s*[^0-9\\s.,+-]+$').test(entry)) return say('entry.unit');
    if (/^[+-]?[0-9]*,[0-9]+$/.test(entry)) return say('entry.mark');
    if (/^[+-]?(inf|infinity|nan)$/i.test(entry)) return say('entry.finite');
    if (/^[+-]?0x/i.test(entry)) return say('entry.decimal');
    if (new RegExp('^' + number + '$').test(entry)) return '';
    return say('entry.notNumber');
  }

  /// The bounds in a message of the console or beam-scan that says
  /// "between low and high" or "from low to high", as it writes them.
  function bounds(message) {
    const found = /(?:between|from) (\S+) (?:and|to) ([0-9]+(?:\.[0-9]+)?)/.exec(message);
    return found ? {low: found[1], high: found[2]} : null;
  }

  /// The message that refuses an entry of field (voltage, x, y or count),
  /// in the page's language, with the bounds of the C++ side's message
  /// (their minus sign the console's, as in its message).
  const refusals = {
    voltage: (found) => say('refused.voltage', found),
    x: (found) => say('refused.x', found),
    y: (found) => say('refused.y', found),
    count: (found) => say('refused.count', found),
  };
  function refused(field, message) {
    const found = bounds(message) || {};
    return refusals[field]({low: marked(found.low), high: marked(found.high)});
  }

  /// The refusal of an entry of field, with what was wrong with its text.
  function refusal(field, message, text) {
    const said = refused(field, message);
    const why = problem(text);
    return why === '' ? said
                      : say('refused.why', {message: said.replace(/\.$/, ''), entry: text.trim(),
                                            why: why});
  }

  /// "From low to high unit" for a field, from the message that refuses an
  /// entry out of its range.
  function range(message, unit) {
    const given = bounds(message);
    if (!given) return '';
    const found = {low: written(given.low), high: written(given.high)};
    return unit ? say('range', Object.assign({unit: unit}, found)) : say('range.count', found);
  }

  return {mark: mark, read: read, marked: marked, written: written, inText: inText, fixed: fixed,
          problem: problem, refused: refused, refusal: refusal, range: range};
});
