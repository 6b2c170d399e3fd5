// The sound output's queue on a stand-in audio thread at 1000 samples a second: playing starts
// once 60 ms wait (more for a device that takes bigger bursts), stops (silent) when the queue
// runs dry and says so, drops the oldest beyond 150 ms.
import assert from 'node:assert/strict';
import { test } from 'node:test';

let Output;
globalThis.sampleRate = 1000;
globalThis.AudioWorkletProcessor = class {
  constructor() {
    this.said = []; // what the output posted to the page
    this.port = { postMessage: (m) => this.said.push(m) };
  }
};
globalThis.registerProcessor = (name, cls) => {
  Output = cls;
};
await import('../page/audio-worklet.js');

// A chunk of n samples counting up from first.
const chunk = (first, n) => Float32Array.from({ length: n }, (_, i) => first + i);

// One block of the audio thread: what the output holds after it.
function block(out, n = 10) {
  const buf = new Float32Array(n).fill(-1);
  out.process([], [[buf]]);
  return Array.from(buf);
}

test('playing waits for 60 ms of sound, then plays the samples in order', () => {
  const out = new Output();
  out.take(chunk(1, 20));
  out.take(chunk(21, 20));
  assert.deepEqual(block(out), new Array(10).fill(0), '40 ms waiting: still silent');
  out.take(chunk(41, 20));
  assert.deepEqual(block(out), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  assert.deepEqual(block(out, 15), [11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25]);
});

test('a queue that runs dry is silent until 60 ms wait again', () => {
  const out = new Output();
  out.take(chunk(1, 60));
  for (let i = 0; i < 5; i++) block(out);
  assert.deepEqual(out.said, [], 'no gap while there is sound');
  block(out);
  assert.deepEqual(out.said, ['dry'], 'running dry while playing is a gap, said once');
  assert.deepEqual(block(out), new Array(10).fill(0), 'all played: silence');
  out.take(chunk(100, 20));
  assert.deepEqual(block(out), new Array(10).fill(0), 'a lone frame waits for more');
  out.take(chunk(120, 40));
  assert.deepEqual(block(out, 3), [100, 101, 102]);
});

test('beyond 150 ms the oldest frames are dropped, whole', () => {
  const out = new Output();
  for (let f = 0; f < 10; f++) out.take(chunk(100 * f, 20)); // 200 ms
  assert.equal(out.queued, 140, 'three frames dropped to stay within 150 ms');
  assert.deepEqual(block(out, 3), [300, 301, 302]);
});

test('clear empties the queue and waits again, with no gap said', () => {
  const out = new Output();
  out.take(chunk(1, 80));
  block(out);
  out.take('clear');
  out.take(chunk(500, 20));
  assert.deepEqual(block(out), new Array(10).fill(0));
  assert.deepEqual(out.said, []);
});

// A device that renders its buffer in one burst takes that much at once: playing waits for the
// burst and two frames more (and the queue's limit moves up as much), so that a frame's late
// arrival between two bursts does not run it dry.
test('with a device burst, playing waits for the burst and 40 ms more', () => {
  // Each case: the device's burst, the samples that start playing, the most kept.
  for (const [burst, start, max] of [
    [0, 60, 150],
    [0.01, 60, 150],
    [0.023, 63, 153],
    [0.05, 90, 180],
  ]) {
    const out = new Output({ processorOptions: { burstSeconds: burst } });
    out.take(chunk(1, start - 1));
    assert.deepEqual(block(out, 1), [0], `burst ${burst}: ${start - 1} samples wait`);
    out.take(chunk(start, 1));
    assert.deepEqual(block(out, 1), [1], `burst ${burst}: ${start} samples play`);
    for (let k = 0; k < 10; k++) out.take(chunk(1000, 50));
    assert.ok(out.queued <= max && out.queued > max - 50, `burst ${burst}: ${out.queued} kept, at most ${max}`);
  }
});
