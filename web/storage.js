// A mystery's shots kept in the browser, so that the hidden-charge lab
// survives a reload: each shot's entries and spread seed, which fly it again
// to the same bits.

pageModules.define('storage', () => {
  'use strict';
  const key = (mystery) => 'electron-beam: the shots of mystery ' + mystery;

  /// The browser's storage, or null where it is refused (private windows,
  /// some settings for files opened from disk).
  const store = (() => {
    try {
      const storage = window.localStorage;
      storage.setItem('electron-beam: test', '1');
      storage.removeItem('electron-beam: test');
      return storage;
    } catch (error) {
      return null;
    }
  })();

  return {
    available: store !== null,
    /// The kept shots of a mystery, [[voltage, x, y, seed], ...] in order.
    load(mystery) {
      if (!store) return [];
      try {
        const shots = JSON.parse(store.getItem(key(mystery)) || '[]');
        return Array.isArray(shots) ? shots : [];
      } catch (error) {
        return [];
      }
    },
    save(mystery, shots) {
      if (!store) return;
      try {
        store.setItem(key(mystery), JSON.stringify(shots));
      } catch (error) {
        // Full: the shots stay on the page for this visit.
      }
    },
    forget(mystery) {
      if (store) store.removeItem(key(mystery));
    },
  };
});
