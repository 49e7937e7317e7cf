// The page's pool of workers, which fly every burst's shots: as many as the
// machine has cores, less one for the page. Each worker is a second instance
// of the WebAssembly module, made from the page's own script (the page stays
// one file; burst_worker.js is its side). A burst is cut into blocks of
// shots, handed to the workers as they become free, and its blocks come back
// to their owner in shot order, so that what the page adds is the same shot
// by shot, to the bit, whatever the number of workers.

pageModules.define('pool', (modules) => {
  'use strict';
  const link = modules.link;
  const say = modules.language.say;
  /// The burst's words, in the page's language.
  const words = {
    workers: (n) => say('pool.workers', {count: n}) + ' ' + say(
        modules.bindings.burstEngine() === 'simd128' ? 'pool.engine.simd128' : 'pool.engine.portable'),
    stoppedBeforeFirst: say('burst.stoppedEarly'),
    underASecond: say('burst.leftSecond'),
    seconds: (s) => say('burst.leftSeconds', {seconds: s}),
    minutes: (m) => say('burst.leftMinutes', {minutes: m}),
  };
  /// A block's wanted length (ms): short enough that the blocks of a burst
  /// spread over every worker and its shots come back as it goes, long
  /// enough that the messages cost nothing beside the flights.
  const blockMilliseconds = 25;
  const mostPerBlock = 256;
  /// Blocks handed to each worker ahead: one flies while the next waits.
  const blocksAhead = 2;
  const cores = navigator.hardwareConcurrency || 2;
  // ?workers=N asks for fewer, to compare one worker with many.
  const asked = Number(link.parameters.get('workers'));
  const most = Math.max(1, cores - 1);
  const size = Number.isInteger(asked) && asked >= 1 ? Math.min(asked, most) : most;
  const workers = [];
  const bursts = new Map();
  let lastBurst = 0;
  /// One-off jobs (a shot's pictures), ahead of the bursts' blocks: by id,
  /// those waiting for a worker and the callbacks of those sent.
  const jobs = [];
  const replies = new Map();
  let lastJob = 0;
  /// The latest time a shot took (ms), by the setting that flew it: a burst
  /// like the last starts at its pace, in blocks that are long enough.
  const paces = new Map();

  function startWorkers() {
    const url = URL.createObjectURL(new Blob([pageModules.script], {type: 'text/javascript'}));
    let ready = 0;
    for (let i = 0; i < size; ++i) {
      const one = {worker: new Worker(url), ready: false, ahead: 0, index: i};
      one.worker.onmessage = (event) => receive(one, event.data);
      workers.push(one);
    }
    workers.forEach((one) => one.worker.addEventListener('message', (event) => {
      if (event.data.kind === 'ready' && ++ready === size) URL.revokeObjectURL(url);
    }));
  }

  function blockLength(burst) {
    const left = burst.count - burst.next;
    const share = Math.ceil(left / size);
    const paced = burst.perShot > 0 ? Math.floor(blockMilliseconds / burst.perShot) : 1;
    return Math.max(1, Math.min(left, share, mostPerBlock, paced,
                                burst.most ? burst.most(burst.next) : left));
  }

  function dispatch() {
    for (const one of workers) {
      while (one.ready && one.ahead < blocksAhead && jobs.length > 0) {
        one.worker.postMessage(jobs.shift());
        ++one.ahead;
      }
      while (one.ready && one.ahead < blocksAhead) {
        const burst = Array.from(bursts.values()).find((b) => b.next < b.count);
        if (!burst) return;
        const first = burst.next;
        const count = blockLength(burst);
        burst.next += count;
        burst.used.add(one.index);
        const message = burst.message(first, count);
        message.burst = burst.id;
        message.first = first;
        message.count = count;
        one.worker.postMessage(message);
        ++one.ahead;
      }
    }
  }

  function receive(one, reply) {
    if (reply.kind === 'ready') {
      one.ready = true;
      dispatch();
      return;
    }
    --one.ahead;
    if (reply.job) {
      const onReply = replies.get(reply.job);
      replies.delete(reply.job);
      onReply(reply);
      dispatch();
      return;
    }
    const burst = bursts.get(reply.burst);
    if (burst) {
      burst.perShot = reply.milliseconds / reply.count;
      paces.set(burst.pace, burst.perShot);
      burst.waiting.set(reply.first, reply);
      // In shot order: a block waits for the blocks before it.
      for (let next = burst.waiting.get(burst.delivered); next && bursts.has(burst.id);
           next = burst.waiting.get(burst.delivered)) {
        burst.waiting.delete(burst.delivered);
        burst.delivered += next.count;
        if (burst.delivered >= burst.count) bursts.delete(burst.id);
        burst.onShots(next.numbers, next.count);
      }
    }
    dispatch();
  }

  return {
    words: words,
    /// The workers that a burst can use.
    size: size,
    /// Flies a burst of count shots. message(first, n) is what a worker
    /// flies for shots first to first + n - 1 (burst_worker.js reads it),
    /// and its text names the setting that paces the blocks;
    /// onShots(numbers, n) gets their packed numbers in shot order, n
    /// shots at a time. Returns the burst: stop() ends it at once, and
    /// nothing more arrives; workers() is how many flew its shots. most,
    /// when given, is most(first): how many shots from first on one block
    /// may hold at most (those of one setting, say).
    fly(count, message, onShots, most) {
      const pace = JSON.stringify(Object.assign(message(0, 1), {seeds: null, seed: null}));
      const burst = {id: ++lastBurst, count: count, next: 0, delivered: 0, pace: pace,
                     perShot: paces.get(pace) || 0,
                     waiting: new Map(), used: new Set(), message: message, onShots: onShots,
                     most: most};
      bursts.set(burst.id, burst);
      if (workers.length === 0) startWorkers();
      dispatch();
      return {
        stop() { bursts.delete(burst.id); },
        workers: () => burst.used.size,
      };
    },
    /// Starts the workers, so that the first shot does not wait for them.
    start() {
      if (workers.length === 0) startWorkers();
    },
    /// Runs one job in a worker, before any burst's waiting blocks: message
    /// says what (burst_worker.js reads its kind), and onReply gets the
    /// worker's reply.
    job(message, onReply) {
      const id = ++lastJob;
      replies.set(id, onReply);
      jobs.push(Object.assign({job: id}, message));
      if (workers.length === 0) startWorkers();
      dispatch();
    },
    /// About how long the rest of a burst takes, from its pace since started (ms).
    timeLeft(started, shots, count) {
      if (shots <= 0) return '';
      const seconds = (performance.now() - started) / 1000 * (count - shots) / shots;
      return seconds < 1 ? words.underASecond
                         : seconds < 90 ? words.seconds(Math.ceil(seconds))
                                        : words.minutes(Math.round(seconds / 60));
    },
  };
});
