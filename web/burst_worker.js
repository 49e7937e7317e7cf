// The side of the page's workers (pool.js): each flies the blocks of shots
// it is handed, in the WebAssembly module of its own, and sends back their
// packed numbers.

pageModules.define('burstWorker', (modules) => {
  'use strict';
  const bindings = modules.bindings;
  self.onmessage = (event) => {
    const block = event.data;
    // A one-off job: the pictures of a shot flown again with its path.
    if (block.kind === 'trace') {
      self.postMessage({job: block.job, pictures: bindings.tracePictures(block)});
      return;
    }
    const started = performance.now();
    const numbers = block.kind === 'rutherford'
        ? bindings.flyRutherfordShots(block.seed, block.voltage, block.x, block.y, block.first,
                                      block.count)
        : bindings.flyBeamShots(block.voltage, block.x, block.y, block.mystery, block.seeds);
    self.postMessage({burst: block.burst, first: block.first, count: block.count,
                      numbers: numbers, milliseconds: performance.now() - started},
                     [numbers.buffer]);
  };
  self.postMessage({kind: 'ready'});
});
