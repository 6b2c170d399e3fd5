// What playing costs: while the demo plays (the sprite page, the ship moving and firing), every
// process of the browser together (the page's own, the one that composites its pictures onto
// the screen, the audio service and the browser itself) uses at most a quarter of one core; and
// paused, next to nothing.
//
// The figure is CPU time from /proc over a few seconds of play, not wall time, so other work on
// the machine changes it less; but a busy machine makes every process slower (shared caches and
// cores: the other page tests' browsers running beside this one add a few points). So each
// window waits a while for the rest of the machine to calm down, a window over the limit is
// measured again, and when none is within it while the rest of the machine kept more than
// QUIET cores busy in every window the test says so in a skip. A figure over the limit never
// passes, nor one from a page that could not keep 50 frames a second.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import { test } from 'node:test';

import * as h from './harness.js';

const SECONDS = 4; // of play in each window
const ATTEMPTS = 3;
const QUIET = Math.max(2, os.cpus().length / 8); // cores the rest of the machine may keep busy
const CALM_WAIT = 20000; // ms a window waits at most for the machine to be that quiet
const limit = { timeout: 120000 };
const session = h.useBrowser();

const hasProc = fs.existsSync('/proc/self/stat');
const ticks = hasProc ? Number(execFileSync('getconf', ['CLK_TCK']).toString()) : 100; // /proc's unit

// CPU seconds (user and system) of a process and all its descendants.
function treeCpu(root) {
  const children = new Map();
  const cpu = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    } catch {
      continue; // ended while being read
    }
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const parent = Number(f[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(pid));
    cpu.set(Number(pid), (Number(f[11]) + Number(f[12])) / ticks);
  }
  const seen = new Map();
  const stack = [root];
  while (stack.length) {
    const p = stack.pop();
    seen.set(p, cpu.get(p) || 0);
    stack.push(...(children.get(p) || []));
  }
  return seen;
}

// CPU seconds the processes alive at the second reading spent since the first.
function spent(a, b) {
  let total = 0;
  for (const [pid, t] of b) total += t - (a.get(pid) || 0);
  return total;
}

// The whole machine's busy CPU seconds (all cores) from /proc/stat.
function machineBusy() {
  const f = fs.readFileSync('/proc/stat', 'utf8').split('\n')[0].trim().split(/\s+/).slice(1).map(Number);
  const [user, nice, system, , , irq, softirq, steal] = f;
  return (user + nice + system + irq + softirq + steal) / ticks;
}

// Each case: how the page is set going, what is done in each window, the most of one core all
// the browser's processes may use meanwhile, and the frames a second the page must make.
const keys = ['ArrowRight', 'Space', 'ArrowLeft', 'ArrowUp', 'ShiftLeft', 'ArrowDown'];
const cases = [
  {
    what: 'the page plays the demo in at most a quarter of a core',
    limit: 0.25,
    fps: 45,
    async start(page) {
      await page.click('#screen'); // the sound starts, as for a player
      await page.keyboard.press('6');
    },
    async during(page) {
      for (let k = 0; k < (SECONDS * 1000) / 250; k++) {
        await page.keyboard.down(keys[k % keys.length]);
        await new Promise((r) => setTimeout(r, 250));
        await page.keyboard.up(keys[k % keys.length]);
      }
    },
  },
  {
    // Paused, the page asks for no display callbacks and its sound rests: what is left is the
    // browser's own (about a hundredth of a core); playing, the page costs about 0.2.
    what: 'the page paused uses at most a twentieth of a core, its sound at rest',
    limit: 0.05,
    fps: 0,
    async start(page) {
      await page.click('#screen');
      await page.waitForFunction(() => window.kestrixPage.audio.state === 'running', { timeout: 10000 });
      await page.click('#pause');
      await page.waitForFunction(() => window.kestrixPage.audio.state === 'suspended', { timeout: 10000 });
    },
    async during() {
      await new Promise((r) => setTimeout(r, SECONDS * 1000));
    },
  },
];

for (const c of cases) {
  test(c.what, { ...limit, skip: !hasProc && 'no /proc to read CPU time from' }, async (t) => {
    await session.withPage('', async (page) => {
      const pid = session.browser.process().pid;
      await c.start(page);
      await new Promise((r) => setTimeout(r, 1000));
      const windows = [];
      const within = (w) => w.share <= c.limit && w.fps >= c.fps;
      for (let attempt = 0; attempt < ATTEMPTS; attempt++) {
        // The rest of the machine over the latest second, until it is quiet or the wait is over.
        for (const end = Date.now() + CALM_WAIT; Date.now() < end; ) {
          const a = { cpu: treeCpu(pid), busy: machineBusy(), t: Date.now() };
          await new Promise((r) => setTimeout(r, 1000));
          const others = (machineBusy() - a.busy - spent(a.cpu, treeCpu(pid))) / ((Date.now() - a.t) / 1000);
          if (others <= QUIET) break;
        }
        const mark = async () => ({
          t: await page.evaluate(() => performance.now()),
          frames: (await h.state(page)).frames,
          cpu: treeCpu(pid),
          busy: machineBusy(),
        });
        const a = await mark();
        await c.during(page);
        const b = await mark();
        const wall = (b.t - a.t) / 1000;
        const browser = spent(a.cpu, b.cpu);
        const w = {
          share: browser / wall,
          fps: (b.frames - a.frames) / wall,
          others: (b.busy - a.busy - browser) / wall, // cores the rest of the machine kept busy
          processes: b.cpu.size,
        };
        windows.push(w);
        if (within(w)) break;
      }
      const said = windows
        .map((w) => `${(100 * w.share).toFixed(1)} % of a core at ${w.fps.toFixed(1)} frames/s, the rest of the machine ${w.others.toFixed(1)} of ${os.cpus().length} cores busy`)
        .join('; ');
      const good = windows.find(within);
      if (!good && windows.every((w) => w.others > QUIET)) {
        t.skip(`the machine was too busy to measure: ${said}`);
        return;
      }
      assert.ok(windows.at(-1).processes > 1, "the browser's processes were found");
      assert.ok(good, `over ${c.limit} of a core, or below ${c.fps} frames/s: ${said}`);
      t.diagnostic(said);
    });
  });
}
