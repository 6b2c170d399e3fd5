// The CPU time of builds of the page side by side (before and after a change, or several tries), while the demo plays as the page's CPU
// test plays it (the sprite page, the ship moving and firing): each round opens each build in a
// fresh headless Chromium, the order turning from round to round, so that all meet the same
// machine, and the medians over the rounds are printed, for all the browser's processes and by
// group of threads (the page's main thread, the compositors, the sound's threads, the rest).
//
// Usage (after scripts/web --build and npm ci in web/):
//   node web/tools/compare.js [--rounds N] [--seconds S] SITE SITE...
// where each site is a built folder such as build-web/site (a copy of it kept from before a
// change, for instance), with the page's query after it if wanted (build-web/site?test); 5
// rounds of 6 seconds unless told. The share is CPU time from /proc over each window of play, as a share
// of one core, beside how many cores the rest of the machine kept busy meanwhile.
import fs from 'node:fs';
import os from 'node:os';

import * as h from '../tests/harness.js';

const args = process.argv.slice(2);
const option = (name, value) => {
  const at = args.indexOf(name);
  return at < 0 ? value : Number(args.splice(at, 2)[1]);
};
const rounds = option('--rounds', 5);
const seconds = option('--seconds', 6);
const sites = args;
if (sites.length < 2 || !sites.every((s) => fs.existsSync(s.split('?')[0])) || !(rounds > 0 && seconds > 0)) {
  console.error('usage: node web/tools/compare.js [--rounds N] [--seconds S] SITE SITE...');
  process.exit(2);
}

const clockTicks = 100; // /proc's unit on Linux

// Each thread of each process of the browser: "pid/tid" -> { cpu seconds, process kind, name }.
function threads(root) {
  const out = new Map();
  for (const [pid, p] of h.processTree(root)) {
    let tids;
    try {
      tids = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      let stat;
      try {
        stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
      } catch {
        continue;
      }
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      out.set(`${pid}/${tid}`, { cpu: (Number(f[11]) + Number(f[12])) / clockTicks, kind: p.kind, name, main: pid === Number(tid) });
    }
  }
  return out;
}

// The group a thread's time is counted in.
function group(t) {
  if (t.kind === 'renderer' && t.main) return 'main';
  if (/Compositor|Viz|Tile/.test(t.name) || t.kind === 'gpu-process') return 'compositing';
  if (/Audio|audio|Realtime|Media|media/.test(t.name) || /audio/i.test(t.kind)) return 'sound';
  return 'rest';
}

function spent(a, b, wall) {
  const groups = { all: 0, main: 0, compositing: 0, sound: 0, rest: 0 };
  const names = {};
  for (const [id, t] of b) {
    const d = t.cpu - (a.get(id)?.cpu || 0);
    groups.all += d;
    groups[group(t)] += d;
    const key = `${t.kind}: ${t.main ? 'main thread' : t.name}`;
    names[key] = (names[key] || 0) + d;
  }
  for (const k of Object.keys(groups)) groups[k] = (100 * groups[k]) / wall;
  for (const k of Object.keys(names)) names[k] = (100 * names[k]) / wall;
  return { groups, names };
}

const keys = ['ArrowRight', 'Space', 'ArrowLeft', 'ArrowUp', 'ShiftLeft', 'ArrowDown'];

async function measure(spec) {
  const [site, query = ''] = spec.split(/(?=\?)/);
  const server = await h.serve(site);
  const browser = await h.launch();
  try {
    const page = await h.openPage(browser, server.url, query);
    await page.click('#screen');
    await page.keyboard.press('6');
    await new Promise((r) => setTimeout(r, 2000));
    const pid = browser.process().pid;
    const mark = async () => ({
      t: await page.evaluate(() => performance.now()),
      frames: (await h.state(page)).frames,
      threads: threads(pid),
      busy: h.machineBusy(),
    });
    const a = await mark();
    for (let k = 0; k < (seconds * 1000) / 250; k++) {
      await page.keyboard.down(keys[k % keys.length]);
      await new Promise((r) => setTimeout(r, 250));
      await page.keyboard.up(keys[k % keys.length]);
    }
    const b = await mark();
    const wall = (b.t - a.t) / 1000;
    const { groups, names } = spent(a.threads, b.threads, wall);
    return { ...groups, fps: (b.frames - a.frames) / wall, others: (b.busy - a.busy - groups.all / 100) / wall, names };
  } finally {
    await browser.close();
    await server.close();
  }
}

const median = (v) => {
  const s = [...v].sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const results = sites.map(() => []);
for (let r = 0; r < rounds; r++) {
  for (let k = 0; k < sites.length; k++) {
    const i = (k + r) % sites.length;
    const m = await measure(sites[i]);
    results[i].push(m);
    console.log(
      `round ${r + 1} ${sites[i]}: all ${m.all.toFixed(1)} %, main ${m.main.toFixed(1)}, compositing ${m.compositing.toFixed(1)}, sound ${m.sound.toFixed(1)}, rest ${m.rest.toFixed(1)}; ${m.fps.toFixed(1)} frames/s; the rest of the machine ${m.others.toFixed(1)} of ${os.cpus().length} cores busy`,
    );
  }
}

sites.forEach((site, i) => {
  const list = results[i];
  const med = (k) => median(list.map((m) => m[k])).toFixed(1);
  console.log(
    `${site}, medians of ${list.length}: all ${med('all')} % of a core; main ${med('main')}, compositing ${med('compositing')}, sound ${med('sound')}, rest ${med('rest')}; ${med('fps')} frames/s`,
  );
  const names = {};
  for (const m of list) for (const [k, v] of Object.entries(m.names)) (names[k] ||= []).push(v);
  const top = Object.entries(names)
    .map(([k, v]) => [k, median(v.concat(Array(list.length - v.length).fill(0)))])
    .filter(([, v]) => v >= 0.3)
    .sort((x, y) => y[1] - x[1]);
  for (const [k, v] of top) console.log(`    ${v.toFixed(1).padStart(5)} %  ${k}`);
});
