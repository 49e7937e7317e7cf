// Numbers as the page reads and writes them: it writes the true minus sign
// "−" and so reads it too; it says what is wrong with an entry that cannot
// be read, and the range that a message of the console gives.

pageModules.define('numbers', () => {
  'use strict';
  const minus = '\u2212';

  /// An entry as the WebAssembly side reads it: the true minus sign as "-".
  const read = (text) => text.split(minus).join('-');

  /// A number's text as the page writes it: a true minus sign.
  const written = (text) => String(text).replace(/^-/, minus);

  /// What is wrong with an entry the console refuses (its text as read), in
  /// words, or '' when it is a number and only out of range.
  function problem(text) {
    const entry = read(text).trim();
    const number = '[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?';
    if (entry === '') return 'the field is empty';
    if (new RegExp('^' + number + '\\s*[^0-9\\s.,+-]+$').test(entry)) {
      return 'a number without its unit is wanted';
    }
    if (/^[+-]?[0-9]*,[0-9]+$/.test(entry)) return 'the decimal mark is a point';
    if (/^[+-]?(inf|infinity|nan)$/i.test(entry)) return 'a finite number is wanted';
    if (/^[+-]?0x/i.test(entry)) return 'decimal digits are wanted';
    if (new RegExp('^' + number + '$').test(entry)) return '';
    return 'this is not a number';
  }

  /// The console's message for a refused entry, without its trailing ": ",
  /// followed by what was wrong with the entry.
  function refusal(message, text) {
    const said = message.replace(/:\s*$/, '');
    const why = problem(text);
    return why === '' ? said : said + '. "' + text.trim() + '": ' + why + '.';
  }

  /// "low to high unit" from a message that says "between low and high" or
  /// "from low to high".
  function range(message, unit) {
    const found = /(?:between|from) (\S+) (?:and|to) ([0-9]+(?:\.[0-9]+)?)/.exec(message);
    return found ? 'From ' + written(found[1]) + ' to ' + found[2] + (unit ? ' ' + unit : '') : '';
  }

  return {read: read, written: written, problem: problem, refusal: refusal, range: range};
});
