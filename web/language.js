// The page's language: one catalogue of messages per language
// (web/messages/*.json, put into the page as the module "catalogues"),
// chosen by the address's lang, else by the browser's languages, else
// English. Every text the page writes is looked up here, and so are the
// texts of the pictures that the C++ draws (beam.js hands them over); the
// console's transcript keeps its English.

pageModules.define('language', (modules) => {
  'use strict';
  const catalogues = modules.catalogues;
  const link = modules.link;
  const fallback = 'en';

  /// The catalogue's language for a language tag ("de-AT" → "de"), or null.
  const known = (tag) => {
    const primary = String(tag || '').toLowerCase().split('-')[0];
    return Object.prototype.hasOwnProperty.call(catalogues, primary) ? primary : null;
  };
  // A page without WebAssembly starts no link (lanes.js): the address's own lang.
  const asked = link ? link.language : new URLSearchParams(window.location.search).get('lang');
  const fromBrowser = (navigator.languages || [navigator.language]).map(known)
      .find((found) => found !== null);
  const code = known(asked) || fromBrowser || fallback;
  const messages = catalogues[code];
  const plurals = new Intl.PluralRules(code);

  /// The message key in the page's language, its {name}s replaced by
  /// params' values; a message with forms by number takes the form of
  /// params.count.
  function say(key, params) {
    let message = messages[key];
    if (message === undefined) throw new Error('no message "' + key + '" in "' + code + '"');
    if (typeof message === 'object') message = message[plurals.select(params.count)] || message.other;
    return message.replace(/\{([A-Za-z]+)\}/g, (whole, name) =>
        params && Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole);
  }

  // The page's fixed texts: data-say for text, data-say-html for text with
  // markup (the catalogues' own), data-say-label for a picture's name.
  document.documentElement.lang = code;
  document.title = say('title');
  for (const node of document.querySelectorAll('[data-say]')) {
    node.textContent = say(node.dataset.say);
  }
  for (const node of document.querySelectorAll('[data-say-html]')) {
    node.innerHTML = say(node.dataset.sayHtml);
  }
  for (const node of document.querySelectorAll('[data-say-label]')) {
    node.setAttribute('aria-label', say(node.dataset.sayLabel));
  }

  /// The texts of the pictures that the C++ draws, for the keys given, as an
  /// object it reads them from; their patterns keep the {names} it fills in.
  function pictureWords(keys) {
    return Object.fromEntries(keys.map((key) => [key, say(key)]));
  }

  return {
    /// The page's language, "en" or "de".
    code: code,
    say: say,
    pictureWords: pictureWords,
    /// What the page says of an address's lang that it has no catalogue
    /// for, or ''.
    unknown: asked !== null && known(asked) === null
        ? say('status.badLanguage', {
            language: asked,
            spoken: new Intl.ListFormat(code, {type: 'conjunction'}).format(
                Object.keys(catalogues).map((one) =>
                    new Intl.DisplayNames([code], {type: 'language'}).of(one))),
          })
        : '',
  };
});
