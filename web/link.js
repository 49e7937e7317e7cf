// The settings that the page's address carries, and the address kept up to
// date with them, so that a reload, a bookmark or a shared link opens the
// same experiment: the run seed, the mystery, the language and the beam's
// entries.

pageModules.define('link', (modules) => {
  'use strict';
  const bindings = modules.bindings;
  const parameters = new URLSearchParams(window.location.search);

  /// A run seed or mystery number as beam-scan reads it (leading zeros
  /// dropped), or null when text is none.
  const wholeNumber = (text) =>
      text !== null && bindings.isSeedNumber(text) ? BigInt(text).toString() : null;

  /// Each setting given more than once, {name, values}: the page takes the
  /// first value, as URLSearchParams.get does.
  const repeated = [];
  for (const name of new Set(parameters.keys())) {
    const values = parameters.getAll(name);
    if (values.length > 1) repeated.push({name: name, values: values});
  }

  const seedText = parameters.get('seed');
  const mysteryText = parameters.get('mystery');
  const seed = wholeNumber(seedText);
  const mystery = wholeNumber(mysteryText);

  /// The settings the address keeps besides the entries, as read.
  const kept = {seed: seed, mystery: mystery,
                projector: parameters.get('projector') === '1' ? '1' : null,
                lang: parameters.get('lang')};
  /// The beam's entries that the address carries now.
  let entriesNow = {};
  for (const name of ['voltage', 'x', 'y']) {
    if (parameters.get(name) !== null) entriesNow[name] = parameters.get(name);
  }

  /// The address for these settings: the kept ones with changes, then
  /// entries, an object of the beam's entries by name.
  function address(entries, changes) {
    const query = new URLSearchParams();
    const settings = Object.assign({}, kept, changes || {});
    for (const name of Object.keys(settings)) {
      if (settings[name] !== null && settings[name] !== undefined) query.set(name, settings[name]);
    }
    for (const name of Object.keys(entries)) query.set(name, entries[name]);
    return '?' + query.toString();
  }

  function write() {
    try {
      window.history.replaceState(null, '', address(entriesNow));
    } catch (error) {
      // A page opened from disk may not change its address: nothing is lost.
    }
  }

  return {
    parameters: parameters,
    /// The run seed and the mystery number as beam-scan reads them, or null;
    /// and as the address gave them (null when it gave none).
    seed: seed,
    mystery: mystery,
    seedText: seedText,
    mysteryText: mysteryText,
    repeated: repeated,
    wholeNumber: wholeNumber,
    address: address,
    /// The language that the address asks for, or null.
    language: kept.lang,
    /// Whether the address asks for projector mode.
    projector: kept.projector === '1',
    /// Puts the entries into the address, with the settings it keeps.
    remember(entries) {
      entriesNow = entries;
      write();
    },
    /// Keeps a setting (null: none) in the address.
    keep(name, value) {
      kept[name] = value;
      write();
    },
  };
});
