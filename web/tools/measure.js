// Figures of the page in headless Chromium: the size of the module (raw and gzip), the time from
// navigation to the first picture, and, while the demo plays, the frames per second and the CPU
// time the browser spends on it.
//
// Usage (after scripts/web --build and npm ci in web/): node web/tools/measure.js [SECONDS]
//
// CPU time is read twice: the renderer's main thread (the page's script, the machine and the
// canvas) from Chromium's own task counter, and every Chromium process together (renderer,
// compositor, audio service, browser) from /proc, so the figure includes what the page costs
// the rest of the browser; that figure again by kind of process (Chromium's --type). All are
// given as a share of one core over the measured time, beside how many cores the rest of the
// machine kept busy meanwhile (a busy machine makes every process slower).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import * as h from '../tests/harness.js';

const seconds = Number(process.argv[2] || 10);

function sizes() {
  const out = [];
  for (const name of fs.readdirSync(h.siteDir).sort()) {
    const data = fs.readFileSync(path.join(h.siteDir, name));
    out.push({ name, raw: data.length, gzip: zlib.gzipSync(data, { level: 9 }).length });
  }
  return out;
}

// The same by kind of process, each as a share of one core over wall seconds.
function cpuByKind(a, b, wall) {
  const kinds = {};
  for (const [pid, t] of b) kinds[t.kind] = (kinds[t.kind] || 0) + t.cpu - (a.get(pid)?.cpu || 0);
  return Object.fromEntries(Object.entries(kinds).map(([k, v]) => [k, `${((100 * v) / wall).toFixed(1)}%`]));
}

async function firstPictureTimes(browser, url, runs) {
  const times = { cold: [], warm: [] };
  for (let i = 0; i < runs; i++) {
    const context = await browser.createBrowserContext(); // an empty cache
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.kestrixPage?.firstPictureAt !== null, { timeout: 30000 });
    times.cold.push(await page.evaluate(() => window.kestrixPage.firstPictureAt));
    await page.reload();
    await page.waitForFunction(() => window.kestrixPage?.firstPictureAt !== null, { timeout: 30000 });
    times.warm.push(await page.evaluate(() => window.kestrixPage.firstPictureAt));
    await context.close();
  }
  const median = (a) => a.sort((x, y) => x - y)[Math.floor(a.length / 2)];
  return { coldMs: median(times.cold), warmMs: median(times.warm), runs };
}

// Plays one page of the demo for the given time and measures it.
async function play(browser, url, demoPage, keys) {
  const page = await h.openPage(browser, url);
  await page.click('#screen');
  await page.keyboard.press(demoPage);
  await new Promise((r) => setTimeout(r, 1500));
  const pid = browser.process().pid;
  const mark = async () => ({
    t: await page.evaluate(() => performance.now()),
    frames: (await h.state(page)).frames,
    dropped: (await h.state(page)).dropped,
    task: (await page.metrics()).TaskDuration,
    all: h.processTree(pid),
    busy: h.machineBusy(),
  });
  const a = await mark();
  const end = Date.now() + seconds * 1000;
  let k = 0;
  while (Date.now() < end) {
    if (keys.length) {
      const key = keys[k++ % keys.length];
      await page.keyboard.down(key);
      await new Promise((r) => setTimeout(r, 300));
      await page.keyboard.up(key);
    } else {
      await new Promise((r) => setTimeout(r, 300));
    }
  }
  const b = await mark();
  await page.close();
  const wall = (b.t - a.t) / 1000;
  return {
    page: demoPage,
    seconds: +wall.toFixed(2),
    fps: +((b.frames - a.frames) / wall).toFixed(2),
    dropped: b.dropped - a.dropped,
    rendererMainThread: `${((100 * (b.task - a.task)) / wall).toFixed(1)}% of a core`,
    allChromium: `${((100 * h.cpuSpent(a.all, b.all)) / wall).toFixed(1)}% of a core`,
    byProcess: cpuByKind(a.all, b.all, wall),
    restOfMachine: `${((b.busy - a.busy - h.cpuSpent(a.all, b.all)) / wall).toFixed(1)} of ${os.cpus().length} cores busy`,
  };
}

// Frames per second the page can make at full speed (the machine, the conversion of each
// picture and its copy to the canvas, the sound handed on), against the native headless runner.
async function fullSpeed(browser, url) {
  const page = await h.openPage(browser, url, '?frames=100');
  await page.waitForFunction(() => window.kestrixPage.paused, { timeout: 30000 });
  const ms = await page.evaluate(() => window.kestrixPage.race(3000));
  await page.close();
  const native = h.headless(['--frames', '3100', '--stats', 'CART.ROM']).toString().trim().split('\n').pop();
  return { page: `${Math.round(3000 / (ms / 1000))} frames per second`, native };
}

const server = await h.serve();
const browser = await h.launch();
try {
  console.log('sizes (bytes):');
  for (const s of sizes()) console.log(`  ${s.name.padEnd(18)} ${String(s.raw).padStart(8)} raw ${String(s.gzip).padStart(8)} gzip`);
  console.log('navigation to first picture (ms, median):', await firstPictureTimes(browser, server.url, 5));
  console.log('full speed:', await fullSpeed(browser, server.url));
  // The title page, the sprite page with the ship moving and firing, the bitmap page drawing.
  console.log(await play(browser, server.url, '1', []));
  console.log(await play(browser, server.url, '6', ['ArrowRight', 'Space', 'ArrowLeft', 'ArrowUp', 'ShiftLeft', 'ArrowDown']));
  console.log(await play(browser, server.url, '4', []));
  // For comparison: the idle page of the browser, nothing but an empty document.
  const idle = await browser.newPage();
  await idle.goto('about:blank');
  const pid = browser.process().pid;
  const c0 = h.processTree(pid);
  const t0 = Date.now();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  console.log({ page: 'about:blank', allChromium: `${((100 * h.cpuSpent(c0, h.processTree(pid))) / ((Date.now() - t0) / 1000)).toFixed(1)}% of a core` });
} finally {
  await browser.close();
  await server.close();
}
