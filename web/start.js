// The start order of the page's modules, once the WebAssembly module is
// ready: in the page, its controls and experiments; in the page's workers,
// the bursts' shots.

Module['onRuntimeInitialized'] = () => {
  'use strict';
  if (typeof document === 'undefined') {
    pageModules.start(['bindings', 'burstWorker']);
    return;
  }
  pageModules.start(
      ['bindings', 'link', 'catalogues', 'language', 'numbers', 'storage', 'figures', 'pool',
       'beam', 'locate', 'rutherford']);
  document.body.setAttribute('data-ready', 'true');
};
