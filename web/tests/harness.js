// What the browser tests share: the page served from the web build on a loopback port, a
// headless Chromium (Debian's, found on PATH or named by KESTRIX_CHROMIUM) driven through
// puppeteer-core, the native build's programs and ROMs to compare with, and PNG reading.
//
// KESTRIX_WEB_DIR is the served folder (build-web/site), KESTRIX_BUILD_DIR the native build
// (build); both default to the folders beside the source tree.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import assert from 'node:assert/strict';
import { after, before } from 'node:test';

import puppeteer from 'puppeteer-core';
import { PNG } from 'pngjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '..', '..');
export const siteDir = process.env.KESTRIX_WEB_DIR || path.join(sourceDir, 'build-web', 'site');
export const buildDir = process.env.KESTRIX_BUILD_DIR || path.join(sourceDir, 'build');
export const outDir = path.join(sourceDir, 'build-web', 'test-out');

export const WIDTH = 512;
export const HEIGHT = 420;

// ---- The page's server ----

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
};

// Serves a site folder (siteDir unless given) on 127.0.0.1 at a port the system picks, and the
// native build's test cartridges under /test-roms/; resolves to { url, close }.
export function serve(site = siteDir) {
  const testRoms = path.join(buildDir, 'tests', 'roms');
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const [root, sub] = rel.startsWith('/test-roms/') ? [testRoms, rel.slice(10)] : [site, rel];
    const file = path.join(root, sub.endsWith('/') ? sub + 'index.html' : sub);
    if (!file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

// ---- The browser ----

// The first of the named programs on PATH.
function findProgram(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  throw new Error(`none of ${names.join(', ')} is on PATH`);
}

// A headless Chromium with a fresh profile that makes no connection of its own. The sandbox is
// left on except as root, where Chromium refuses to start with it. KESTRIX_BROWSER=firefox runs
// the same tests in Firefox (KESTRIX_FIREFOX, or firefox-esr on PATH) instead; its sound starts
// only where it has an audio device, which a machine without sound hardware does not give it.
export async function launch(extraArgs = [], options = {}) {
  if (process.env.KESTRIX_BROWSER === 'firefox') return launchFirefox();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrix-chromium-'));
  const args = [
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-features=Translate,MediaRouter',
    '--window-size=1100,900',
    ...extraArgs,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.KESTRIX_CHROMIUM || findProgram(['chromium', 'chromium-browser']),
    headless: true,
    userDataDir: profile,
    ...options,
    args,
    protocolTimeout: 60000,
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

async function launchFirefox() {
  return puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.KESTRIX_FIREFOX || findProgram(['firefox-esr', 'firefox']),
    headless: true,
    protocolTimeout: 60000,
  });
}

// Opens the page with the given query ('' or '?frames=N') and waits until the machine runs.
// options.viewport replaces the 1100 x 900 window; options.beforeLoad(page) runs before the
// page loads (to set storage or stand-ins for browser interfaces).
export async function openPage(browser, url, query = '', options = {}) {
  const page = await browser.newPage();
  if (options.viewport !== null) await page.setViewport(options.viewport || { width: 1100, height: 900 });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  // Whatever the page writes to the browser's console: the page writes nothing there.
  page.consoleLines = [];
  // Chromium's own lines are left out: its advice on reading the canvas back (said of the
  // tests' reads) and its report of a fetch that failed (which the page says on the page).
  page.on('console', (m) => {
    if (!/^(Canvas2D: Multiple readback|Failed to load resource)/.test(m.text())) {
      page.consoleLines.push(`${m.type()}: ${m.text()}`);
    }
  });
  if (options.beforeLoad) await options.beforeLoad(page);
  await page.goto(url + query);
  await page.waitForFunction(() => window.kestrixPage && (window.kestrixPage.ready || window.kestrixPage.error), {
    timeout: 30000,
  });
  const error = await page.evaluate(() => window.kestrixPage.error);
  if (error) throw new Error(`the page did not start: ${error}`);
  return page;
}

// One server and one browser for the tests of a file: started before the first, closed after
// the last. withPage(query, body[, options]) opens the page, runs the body, fails on errors in
// the page or lines in its console, and closes it.
export function useBrowser() {
  const session = {};
  before(async () => {
    session.server = await serve();
    session.browser = await launch();
  });
  after(async () => {
    await session.browser?.close();
    await session.server?.close();
  });
  session.withPage = async (query, body, options) => {
    const page = await openPage(session.browser, session.server.url, query, options);
    try {
      await body(page);
      assert.deepEqual(page.errors, [], 'errors in the page');
      assert.deepEqual(page.consoleLines, [], 'lines in the browser console');
    } finally {
      await page.close();
    }
  };
  return session;
}

// The control with the given accessible name and role, as a screen reader finds it.
export async function control(page, name, role = 'button') {
  const found = await page.$(`::-p-aria([name="${name}"][role="${role}"])`);
  assert.ok(found, `a ${role} named “${name}”`);
  return found;
}

// The page's status object (a copy).
export function state(page) {
  return page.evaluate(() => JSON.parse(JSON.stringify({ ...window.kestrixPage, dropped: window.kestrixPage.dropped })));
}

// Waits until the page has made at least n frames in all.
export function waitFrames(page, n, timeout = 30000) {
  return page.waitForFunction((k) => window.kestrixPage.frames >= k, { timeout, polling: 20 }, n);
}

// Waits until the page has made n more frames.
export async function more(page, n) {
  await waitFrames(page, (await state(page)).frames + n);
}

// The canvas's pixels as RGBA bytes.
export async function canvasPixels(page) {
  const b64 = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < data.length; i += 0x8000) s += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return btoa(s);
  });
  return new Uint8Array(Buffer.from(b64, 'base64'));
}

// ---- CPU time from /proc (Linux) ----

export const hasProc = fs.existsSync('/proc/self/stat');
const clockTicks = hasProc ? Number(execFileSync('getconf', ['CLK_TCK']).toString()) : 100; // /proc's unit

// Chromium's name for what a process does (its --type and, for a utility, its service).
function processKind(pid) {
  let cmd;
  try {
    cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/); // a renamed process: one line
  } catch {
    return 'gone';
  }
  const arg = (name) => cmd.find((a) => a.startsWith(`--${name}=`))?.split('=')[1];
  const type = arg('type');
  if (!type) return 'browser';
  const service = arg('utility-sub-type');
  return service ? `${type} ${service.split('.').pop()}` : type;
}

// A process and each of its descendants: pid -> { cpu: CPU seconds (user and system), kind }.
export function processTree(root) {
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
    cpu.set(Number(pid), (Number(f[11]) + Number(f[12])) / clockTicks);
  }
  const tree = new Map();
  const stack = [root];
  while (stack.length) {
    const p = stack.pop();
    tree.set(p, { cpu: cpu.get(p) || 0, kind: processKind(p) });
    stack.push(...(children.get(p) || []));
  }
  return tree;
}

// CPU seconds the processes alive at the second reading of processTree spent since the first.
export function cpuSpent(a, b) {
  let total = 0;
  for (const [pid, t] of b) total += t.cpu - (a.get(pid)?.cpu || 0);
  return total;
}

// The whole machine's busy CPU seconds (all cores), from /proc/stat.
export function machineBusy() {
  const f = fs.readFileSync('/proc/stat', 'utf8').split('\n')[0].trim().split(/\s+/).slice(1).map(Number);
  const [user, nice, system, , , irq, softirq, steal] = f;
  return (user + nice + system + irq + softirq + steal) / clockTicks;
}

// ---- Native programs, ROMs and pictures ----

export function nativeProgram(name) {
  return path.join(buildDir, name);
}

// The demo's picture at a frame as kestrix-headless writes it, as RGBA bytes.
export function headlessPicture(frames) {
  const file = path.join(outDir, `demo-${frames}-headless.png`);
  fs.mkdirSync(outDir, { recursive: true });
  headless(['--frames', String(frames), '--screenshot', `${frames}:${file}`, 'CART.ROM']);
  return readPng(file).data;
}

export function readPng(file) {
  const png = PNG.sync.read(fs.readFileSync(file));
  return { width: png.width, height: png.height, data: new Uint8Array(png.data) }; // RGBA
}

export function writePng(file, rgba, width = WIDTH, height = HEIGHT) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const png = new PNG({ width, height });
  png.data = Buffer.from(rgba);
  fs.writeFileSync(file, PNG.sync.write(png));
}

// Runs kestrix-headless from the native build's ROM folder, so that it uses the same boot ROM.
export function headless(args) {
  return execFileSync(nativeProgram('kestrix-headless'), args, {
    cwd: path.join(buildDir, 'roms'),
    stdio: ['ignore', 'pipe', 'pipe'],
    timeout: 60000,
  });
}

// The value of a label in a 64tass label file ("name = $8012").
export function label(lblFile, name) {
  const m = fs.readFileSync(lblFile, 'utf8').match(new RegExp(`^${name}\\s*=\\s*\\$([0-9a-fA-F]+)`, 'm'));
  if (!m) throw new Error(`no label ${name} in ${lblFile}`);
  return parseInt(m[1], 16);
}

// The positions where two RGBA pictures differ, as { count, box } (box = [x0, y0, x1, y1]).
export function differences(a, b, width = WIDTH) {
  let count = 0;
  let box = null;
  for (let i = 0; i < a.length; i += 4) {
    if (a[i] === b[i] && a[i + 1] === b[i + 1] && a[i + 2] === b[i + 2]) continue;
    count++;
    const x = (i / 4) % width;
    const y = Math.floor(i / 4 / width);
    if (!box) box = [x, y, x, y];
    else box = [Math.min(box[0], x), Math.min(box[1], y), Math.max(box[2], x), Math.max(box[3], y)];
  }
  return { count, box };
}
