// The page's frame pacing on a clock the test sets: one frame per 20 ms, a bounded catch-up
// after a stall, nothing owed across a pause.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { FramePacer, RateMeter } from '../page/pacing.js';

test('frames due follow the clock, 20 ms each, and at most 5 are caught up', () => {
  // Each step: the clock reading, the frames due then, the frames dropped so far, and the time
  // until the next frame once those are made (where the page's timer is aimed).
  const steps = [
    { now: 1000, due: 0, dropped: 0, next: 20, what: 'nothing at the start' },
    { now: 1019.9, due: 0, dropped: 0, next: 0.1, what: 'not before 20 ms' },
    { now: 1020, due: 1, dropped: 0, next: 20, what: 'one frame at 20 ms' },
    { now: 1036.7, due: 0, dropped: 0, next: 3.3, what: 'a call between frames' },
    { now: 1053.4, due: 1, dropped: 0, next: 6.6, what: 'the second frame at 40 ms, called late' },
    { now: 1120, due: 4, dropped: 0, next: 20, what: 'a short stall is caught up in full' },
    { now: 1260, due: 5, dropped: 2, next: 20, what: 'seven owed: five made, two dropped' },
    { now: 1280, due: 1, dropped: 2, next: 20, what: 'after the drop the beat goes on from there' },
    { now: 3280, due: 5, dropped: 97, next: 20, what: 'a long stall drops all but five' },
    { now: 3299, due: 0, dropped: 97, next: 1, what: 'and owes nothing more' },
  ];
  const pacer = new FramePacer(1000);
  for (const s of steps) {
    const due = pacer.due(s.now);
    assert.equal(due, s.due, s.what);
    assert.equal(pacer.dropped, s.dropped, s.what);
    pacer.ran(due);
    assert.ok(Math.abs(pacer.nextIn(s.now) - s.next) < 1e-9, `${s.what}: next in ${pacer.nextIn(s.now)} ms`);
  }
});

test('frames not made stay due', () => {
  const pacer = new FramePacer(0);
  assert.equal(pacer.due(40), 2);
  assert.equal(pacer.due(45), 2, 'the caller made none of them');
  assert.equal(pacer.nextIn(45), 0, 'and the next is owed already');
  pacer.ran(2);
  assert.equal(pacer.due(59), 0);
});

test('a restart owes nothing for the time before it', () => {
  const pacer = new FramePacer(0);
  pacer.ran(pacer.due(100));
  pacer.restart(10000);
  assert.equal(pacer.due(10000), 0);
  assert.equal(pacer.due(10020), 1);
  assert.equal(pacer.dropped, 0, 'a pause is not a stall');
});

test('the rate meter counts the frames of the last second', () => {
  const meter = new RateMeter(1000);
  assert.equal(meter.rate(0), null, 'nothing made yet');
  meter.add(0, 1);
  for (let t = 20; t <= 100; t += 20) meter.add(t, 1);
  assert.equal(meter.rate(100), null, 'too soon to tell');
  for (let t = 120; t <= 500; t += 20) meter.add(t, 1);
  assert.equal(meter.rate(500), 52, 'half a second in: 26 frames over 500 ms');
  for (let t = 520; t <= 2000; t += 20) meter.add(t, 1);
  assert.equal(meter.rate(2000), 50);
  assert.equal(meter.rate(2500), 25, 'half a second without frames');
  meter.clear();
  assert.equal(meter.rate(2500), null, 'a clear starts again');
});
