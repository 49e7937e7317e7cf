// The page's script in modules: each file defines one module by name, and
// start.js starts them in an explicit order, handing each the modules
// started before it. A module reaches another only through what that one
// returns, and the WebAssembly module's bindings only through "bindings".
// Emscripten puts these files into the page's one script, which is also the
// script of the page's worker. (Its optimiser drops destructuring
// patterns, so the modules do without them.)

const pageModules = (() => {
  'use strict';
  const factories = new Map();
  /// The page's own script, for the worker: readable only while it first runs.
  const script = typeof document !== 'undefined' && document.currentScript
      ? document.currentScript.textContent
      : '';

  /// What the page hands its workers, set before they start: the workers'
  /// script begins by setting it (self.pageFromPage), so that a worker reads
  /// here what the page set.
  const fromPage = typeof document === 'undefined' && typeof self !== 'undefined'
      ? self.pageFromPage || {}
      : {};

  return {
    fromPage: fromPage,
    /// The workers' script: fromPage, then the page's own script.
    get script() {
      return 'self.pageFromPage = ' + JSON.stringify(fromPage) + ';\n' + script;
    },

    /// Registers the module name: factory(modules) makes it, where modules
    /// holds every module started before it, by name.
    define(name, factory) {
      if (factories.has(name)) throw new Error('page module "' + name + '" defined twice');
      factories.set(name, factory);
    },

    /// Starts the modules named in order, each once, and returns them by name.
    start(order) {
      const started = {};
      for (const name of order) {
        const factory = factories.get(name);
        if (!factory) throw new Error('page module "' + name + '" is not defined');
        started[name] = factory(Object.freeze(Object.assign({}, started))) || {};
      }
      return started;
    },
  };
})();
