// The lanes that fly the page's bursts: WebAssembly SIMD where the browser
// has it, else the portable lanes of the page's module. A browser validates
// a module whole and refuses one that holds a single instruction it lacks,
// so the page's module holds no SIMD instruction, and the simd128 kernels are
// a small module of their own (physics/lanes_simd128.cpp, simd128LaneModule)
// that works in the page's memory. In the page and in each worker alike,
// before the runtime starts, that module is made where the browser validates
// it and the address does not say ?simd=0, and its kernels are put into the
// page's module's table of functions, for the bindings to offer (they fly
// to the same bits either way). Without WebAssembly, or where the browser
// refuses to run it, the page says so.

const pageLanes = (() => {
  'use strict';
  const inPage = typeof document !== 'undefined';
  const hasWebAssembly = typeof WebAssembly === 'object' && WebAssembly !== null;
  // The page decides, from the address (?simd=0 forces the portable lanes,
  // to compare them with SIMD's), and hands the decision to its workers.
  const wanted = inPage ? new URLSearchParams(window.location.search).get('simd') !== '0'
                        : pageModules.fromPage.simd === true;
  const bytes = Uint8Array.from(atob(simd128LaneModule), (c) => c.charCodeAt(0));
  const simd = hasWebAssembly && wanted && WebAssembly.validate(bytes);
  if (inPage) pageModules.fromPage.simd = simd;
  const kernels = ['classicalAll', 'classicalTail', 'relativisticAll', 'relativisticTail'];
  /// The table's slots of the kernels, in that order, once they are in.
  let slots = null;

  if (simd) {
    Module['preRun'] = [].concat(Module['preRun'] || [], () => {
      // The runtime starts once the kernels are in; on any failure, without them.
      addRunDependency('simd128 lanes');
      WebAssembly.instantiate(bytes, {env: {memory: wasmMemory}}).then((made) => {
        const exports = made.instance.exports;
        slots = kernels.map((name) => Module['addFunction'](exports[name], 'did'));
      }).catch(() => {
        slots = null;
      }).finally(() => removeRunDependency('simd128 lanes'));
    });
  }

  /// Says that the browser runs no WebAssembly where the page says what it
  /// is doing, and as the result, which a student reads first on every screen.
  function sayNoWebAssembly() {
    const started = pageModules.start(['catalogues', 'language']);
    const said = started.language.say('status.noWebAssembly');
    for (const id of ['status', 'result']) document.getElementById(id).textContent = said;
  }
  if (inPage && !hasWebAssembly) sayNoWebAssembly();
  // A browser that has WebAssembly but refuses to run it (a locked-down
  // one) stops the runtime before the page is ready: the page says so too.
  if (inPage && hasWebAssembly) {
    Module['onAbort'] = () => {
      if (document.body.dataset.ready !== 'true') sayNoWebAssembly();
    };
  }

  return {
    /// The slots of the simd128 kernels in the page's module's table, or
    /// null when the portable lanes fly the bursts.
    slots: () => slots,
  };
})();
