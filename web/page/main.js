// The Kestrix page: starts the machine (kestrix.js + kestrix.wasm), makes one console frame per
// 20 ms of the page's clock, shows each picture on the canvas, plays the sound through Web Audio
// and passes the keyboard to the console. The machine itself is the C++ web host (host/web.cpp);
// this script only moves frames, keys, pictures, samples and cartridge files.
//
// Test mode, for the browser tests: ?test keeps every sample made for
// window.kestrixPage.takeSamples(), and ?frames=N (test mode too) makes exactly N frames and
// then pauses.

import { FramePacer, RateMeter } from './pacing.js';

const WIDTH = 512;
const HEIGHT = 420;
const CONSOLE_W = 256; // the console's pixels: each is 2 x 2 pixels of the picture
const CONSOLE_H = 210;

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const frameBox = $('frame');
const stage = $('stage');
const overlay = $('overlay');
const drop = $('drop');
const soundHint = $('sound');
const message = $('message');
const status = $('status');
const fpsOut = $('fps');
const pauseButton = $('pause');
const stoppedBox = $('stopped');
const ctx2d = canvas.getContext('2d', { alpha: false });

const params = new URLSearchParams(location.search);
const testFrames = readFrames(params.get('frames'));
const testMode = params.has('test') || testFrames !== null;

// What the page is doing, for the tests and for anyone curious in the console.
const page = {
  ready: false,
  error: null,
  frames: 0, // console frames made since the page started
  pictures: 0, // pictures put on the canvas
  firstPictureAt: null, // page clock (ms since navigation) of the first picture
  longestGap: 0, // longest time between two calls of the frame loop while running (ms)
  paused: false,
  stopped: false, // the run stopped on its own (the CPU at $FFFF): the picture stays as it was
  cartridge: 'the demo',
  output: [], // the machine's own text lines (its start-up report), kept here, not in the console
  audio: { rate: 0, made: 0, nonSilent: 0, state: 'none' },
  get dropped() {
    return pacer ? pacer.dropped : 0;
  },
  takeSamples() {
    const s = recorded;
    recorded = [];
    return s;
  },
  // A byte of the console's address space as its CPU reads it, and its program counter.
  peek: (addr) => kx._web_peek(addr),
  pc: () => kx._web_pc(),
  keyRow: (row) => kx._web_key_row(row), // a row of the console's key matrix, 0 bits held
  // For measuring, in test mode and while paused: makes n frames at once, each picture shown,
  // and returns the milliseconds they took.
  race(n) {
    if (!testMode || running()) return null;
    const t0 = performance.now();
    for (let i = 0; i < n; i++) {
      if (kx._web_frame()) present();
      takeFrameSound();
    }
    page.frames += n;
    return performance.now() - t0;
  },
};
window.kestrixPage = page;

let kx = null; // the machine's module
let picture = null; // ImageData over the machine's picture
let pacer = null;
const meter = new RateMeter();
const pauses = new Set(); // why the machine is paused: 'user', 'hidden', 'test', 'stopped'
let lastTick = null;
let recorded = [];

// ?frames=N: a whole number of frames from 0 on; anything else leaves test mode off.
function readFrames(text) {
  if (text === null || !/^\d+$/.test(text)) return null;
  return Number(text);
}

// ---- Sound ----

const sound = { ctx: null, node: null, failed: false };

function setUpSound() {
  const Ctx = window.AudioContext || window.webkitAudioContext;
  try {
    sound.ctx = new Ctx({ latencyHint: 'interactive' });
  } catch {
    sound.failed = true;
    return 0;
  }
  sound.ctx.addEventListener('statechange', showSound);
  sound.ctx.audioWorklet
    .addModule('audio-worklet.js')
    .then(() => {
      sound.node = new AudioWorkletNode(sound.ctx, 'kestrix-output', {
        numberOfInputs: 0,
        outputChannelCount: [1],
      });
      sound.node.connect(sound.ctx.destination);
      showSound();
    })
    .catch(() => {
      sound.failed = true;
      showSound();
    });
  return sound.ctx.sampleRate;
}

// Browsers start sound only from a click or a key: each one resumes the audio context until
// it runs.
function unlockSound() {
  if (sound.ctx && sound.ctx.state !== 'running') sound.ctx.resume().catch(() => {});
}

function soundPlaying() {
  return sound.node !== null && sound.ctx.state === 'running';
}

function showSound() {
  page.audio.state = sound.ctx ? sound.ctx.state : 'none';
  soundHint.classList.toggle('on', soundPlaying());
  soundHint.textContent = sound.failed
    ? 'No sound: this browser gives the page no audio output.'
    : 'Sound starts after your first click or key.';
}

// The samples of the frame just made: the chip's 0..32767 at half scale, as the window host
// plays them, to the audio thread; counted (and in test mode kept) for the tests.
function takeFrameSound() {
  const n = kx._web_sample_count();
  const first = kx._web_samples() >> 1;
  const samples = kx.HEAP16.subarray(first, first + n);
  page.audio.made += n;
  for (let i = 0; i < n; i++) if (samples[i] !== 0) page.audio.nonSilent++;
  if (testMode) for (let i = 0; i < n; i++) recorded.push(samples[i]);
  if (!soundPlaying()) return;
  const out = new Float32Array(n);
  for (let i = 0; i < n; i++) out[i] = samples[i] / 65536;
  sound.node.port.postMessage(out, [out.buffer]);
}

function clearSound() {
  if (sound.node) sound.node.port.postMessage('clear');
}

// ---- Frames ----

function running() {
  return page.ready && pauses.size === 0;
}

function tick(now) {
  requestAnimationFrame(tick);
  if (!running()) return;
  if (lastTick !== null) page.longestGap = Math.max(page.longestGap, now - lastTick);
  lastTick = now;
  let n = pacer.due(now);
  if (testFrames !== null) n = Math.min(n, testFrames - page.frames);
  let drawn = false;
  let made = 0;
  while (made < n && !kx._web_stop()) {
    if (kx._web_frame()) drawn = true;
    if (kx._web_stop()) break;
    takeFrameSound();
    made++;
  }
  pacer.ran(n);
  page.frames += made;
  meter.add(now, made);
  if (drawn) present();
  if (kx._web_stop()) stopped();
  else if (testFrames !== null && page.frames >= testFrames) pause('test');
}

function present() {
  ctx2d.putImageData(picture, 0, 0);
  page.pictures++;
  if (page.firstPictureAt === null) {
    page.firstPictureAt = performance.now();
    overlay.hidden = true;
  }
}

function showRate() {
  if (!running()) {
    fpsOut.textContent = page.ready ? 'paused' : '-- fps';
    fpsOut.classList.remove('slow');
    return;
  }
  const fps = meter.rate(performance.now());
  fpsOut.textContent = fps === null ? '-- fps' : `${fps.toFixed(0)} fps`;
  fpsOut.classList.toggle('slow', fps !== null && fps < 48);
}

// ---- Pause and resume ----

function pause(why) {
  if (pauses.has(why)) return;
  pauses.add(why);
  releaseKeys();
  showPause();
}

function resume(why) {
  if (!pauses.delete(why)) return;
  if (running()) {
    pacer.restart(performance.now());
    meter.clear();
    lastTick = null;
  }
  showPause();
}

function showPause() {
  page.paused = pauses.size > 0;
  const byUser = pauses.has('user');
  pauseButton.setAttribute('aria-pressed', String(byUser));
  pauseButton.disabled = pauses.has('stopped');
  if (page.ready && page.firstPictureAt !== null) {
    overlay.textContent = pauses.has('test') ? '' : 'Paused';
    overlay.hidden = pauses.has('stopped') || (!byUser && !pauses.has('hidden'));
  }
  showStatus();
  showRate();
}

// The line under the picture: what runs, and whether it goes.
function showStatus() {
  if (!page.ready) return;
  const what = page.cartridge === 'the demo' ? 'the demo' : `“${page.cartridge}”`;
  if (pauses.has('stopped')) status.textContent = `Stopped: ${what}.`;
  else if (pauses.has('user') || pauses.has('hidden')) status.textContent = `Paused: ${what}.`;
  else if (pauses.has('test')) status.textContent = `Stopped after ${page.frames} frames: ${what}.`;
  else status.textContent = `Playing ${what}.`;
}

// The run ended on its own: said over the picture, which stays as it was, with the ways on.
const STOP_DEBUGGER = 1;
function stopped() {
  page.stopped = true;
  const pc = kx._web_pc().toString(16).toUpperCase().padStart(4, '0');
  const what = page.cartridge === 'the demo' ? 'The demo' : `“${page.cartridge}”`;
  $('stopped-text').textContent =
    kx._web_stop() === STOP_DEBUGGER
      ? `${what} stopped: the console's CPU reached $${pc}, where there is no program to run (the desktop program would enter its debugger here).`
      : `${what} stopped: the console's run ended at $${pc}.`;
  const hadFocus = document.activeElement === canvas;
  stoppedBox.hidden = false;
  pause('stopped');
  clearSound();
  if (hadFocus) $('stopped-demo').focus();
}

document.addEventListener('visibilitychange', () => {
  if (document.hidden) pause('hidden');
  else resume('hidden');
});

pauseButton.addEventListener('click', () => {
  if (pauses.has('user')) resume('user');
  else pause('user');
});

$('stopped-demo').addEventListener('click', playDemo);
$('stopped-reset').addEventListener('click', restart);

// ---- Keys ----

const held = new Map(); // KeyboardEvent.code of each key the console holds, and its name there

// The name the machine knows the key by: its code, or "Colon" for a key that types a colon
// without Shift (there is none on a US keyboard).
function keyName(e) {
  if (e.key === ':' && !e.shiftKey) return 'Colon';
  return e.code;
}

function sendKey(name, down) {
  return kx.ccall('web_key', 'number', ['string', 'number'], [name, down ? 1 : 0]) !== 0;
}

// Keys go to the console unless a control of the page has the focus. Tab is the console's only
// while the picture has focus, so that it moves through the controls everywhere else; Shift+Tab
// leaves the picture.
function forConsole(e) {
  const t = e.target;
  if (e.altKey || e.metaKey) return false;
  if (e.code === 'Tab') return t === canvas && !e.shiftKey;
  return !(t instanceof HTMLElement && t.closest('button, input, select, textarea, summary, a, label'));
}

window.addEventListener('keydown', (e) => {
  unlockSound();
  if (!page.ready || !forConsole(e)) return;
  if (held.has(e.code)) {
    e.preventDefault(); // the browser's key repeat: the console sees one press
    return;
  }
  if (!running()) return;
  const name = keyName(e);
  if (sendKey(name, true)) {
    held.set(e.code, name);
    e.preventDefault();
  }
});

window.addEventListener('keyup', (e) => {
  const name = held.get(e.code);
  if (name === undefined) return;
  held.delete(e.code);
  sendKey(name, false);
  e.preventDefault();
});

// Keys let go while the page cannot see them would stay held in the console: release them all.
function releaseKeys() {
  for (const name of held.values()) sendKey(name, false);
  held.clear();
}

window.addEventListener('blur', releaseKeys);
window.addEventListener('pointerdown', unlockSound);

// A click on a control gives the keyboard back to the console; keyboard users keep the focus.
for (const b of document.querySelectorAll('.toolbar button, .toolbar label')) {
  b.addEventListener('click', (e) => {
    if (e.detail > 0) setTimeout(() => canvas.focus({ preventScroll: true }), 0);
  });
}

// ---- Cartridges ----

function say(text) {
  message.textContent = text;
  message.hidden = !text;
}

function bytes(n) {
  return n === 1 ? '1 byte' : `${n.toLocaleString('en')} bytes`;
}

async function openFile(file) {
  const max = kx._web_cart_max();
  if (file.size === 0) {
    say(`Cannot open “${file.name}”: the file is empty. A cartridge image holds 1 to ${bytes(max)} (32 KB). ${keptText()}`);
    return;
  }
  if (file.size > max) {
    say(`Cannot open “${file.name}”: it is ${bytes(file.size)}, more than the ${bytes(max)} (32 KB) a cartridge holds. ${keptText()}`);
    return;
  }
  let data;
  try {
    data = new Uint8Array(await file.arrayBuffer());
  } catch (err) {
    say(`Cannot read “${file.name}”: ${err.message}. ${keptText()}`);
    return;
  }
  openBytes(file.name, data);
}

function keptText() {
  return page.cartridge === 'the demo' ? 'The demo keeps running.' : `“${page.cartridge}” keeps running.`;
}

// Result codes of web_open, as host/web.cpp gives them.
const OPEN_LOADED = 0;
const OPEN_EMPTY = 1;
const OPEN_TOO_BIG = 2;

function openBytes(name, data) {
  const at = kx._malloc(Math.max(data.length, 1));
  kx.HEAPU8.set(data, at);
  const result = kx._web_open(at, data.length);
  kx._free(at);
  if (result === OPEN_LOADED) {
    page.cartridge = name;
    say('');
    restarted();
  } else if (result === OPEN_EMPTY) {
    say(`Cannot open “${name}”: the file is empty. ${keptText()}`);
  } else if (result === OPEN_TOO_BIG) {
    say(`Cannot open “${name}”: it is ${bytes(data.length)}, more than a cartridge holds. ${keptText()}`);
  } else {
    say(`Cannot start “${name}”: ${machineMessage()}. “${page.cartridge}” starts again from power-on.`);
    restarted();
  }
}

// After a load or a reset: a fresh machine, so nothing is owed and no old sound is left.
function restarted() {
  releaseKeys();
  clearSound();
  if (pacer) pacer.restart(performance.now());
  page.stopped = false;
  stoppedBox.hidden = true;
  resume('stopped');
  if (!pauses.has('test')) resume('user');
  showStatus();
}

function restart() {
  if (!page.ready) return;
  kx._web_restart();
  restarted();
}

function playDemo() {
  if (!page.ready) return;
  kx._web_demo();
  page.cartridge = 'the demo';
  say('');
  restarted();
}

$('cartridge').addEventListener('change', (e) => {
  const file = e.target.files[0];
  e.target.value = '';
  if (file && page.ready) openFile(file);
});

$('reset').addEventListener('click', restart);
$('demo').addEventListener('click', playDemo);

// Dropping a file anywhere on the page opens it.
let dragDepth = 0;
function hasFiles(e) {
  return e.dataTransfer && Array.from(e.dataTransfer.types).includes('Files');
}
document.addEventListener('dragenter', (e) => {
  if (!hasFiles(e)) return;
  e.preventDefault();
  if (dragDepth++ === 0) {
    drop.hidden = false;
    stage.classList.add('dragging');
  }
});
document.addEventListener('dragover', (e) => {
  if (!hasFiles(e)) return;
  e.preventDefault();
  e.dataTransfer.dropEffect = 'copy';
});
document.addEventListener('dragleave', (e) => {
  if (!hasFiles(e)) return;
  if (--dragDepth <= 0) endDrag();
});
document.addEventListener('drop', (e) => {
  if (!hasFiles(e)) return;
  e.preventDefault();
  endDrag();
  const file = e.dataTransfer.files[0];
  if (file && page.ready) openFile(file);
});
function endDrag() {
  dragDepth = 0;
  drop.hidden = true;
  stage.classList.remove('dragging');
}

// ---- Scale and full screen ----

const SCALES = ['1', '2', 'fit'];
let scale = rememberedScale();

// The scale chosen on an earlier visit; fit when there is none (or no storage).
function rememberedScale() {
  try {
    const s = localStorage.getItem('kestrix-scale');
    return SCALES.includes(s) ? s : 'fit';
  } catch {
    return 'fit';
  }
}

// The frame around the canvas: 10 px of padding and a 1 px border on each side.
const FRAME_EDGE = 22;

// Every console pixel becomes the same whole number of device pixels: 1x and 2x are that many
// CSS pixels per picture pixel, rounded to whole device pixels; fit is the largest number that
// fits the space. No scale is larger than the space, so the picture never covers the controls
// or leaves the window, whatever was chosen (or remembered from a larger window).
function layout() {
  const dpr = window.devicePixelRatio || 1;
  const full = document.fullscreenElement === frameBox;
  const box = full ? { width: innerWidth, height: innerHeight } : stage.getBoundingClientRect();
  const spare = full ? { w: 0, h: 0 } : { w: FRAME_EDGE, h: FRAME_EDGE + 8 + soundHint.offsetHeight };
  const w = (box.width - spare.w) * dpr;
  const h = (box.height - spare.h) * dpr;
  const fits = Math.max(1, Math.floor(Math.min(w / CONSOLE_W, h / CONSOLE_H))); // device pixels per console pixel
  const perConsolePixel =
    scale === 'fit' || full ? fits : Math.min(fits, 2 * Math.max(1, Math.round(Number(scale) * dpr)));
  canvas.style.width = `${(CONSOLE_W * perConsolePixel) / dpr}px`;
  canvas.style.height = `${(CONSOLE_H * perConsolePixel) / dpr}px`;
  for (const b of document.querySelectorAll('[data-scale]')) {
    b.setAttribute('aria-checked', String(b.dataset.scale === scale));
  }
  snapToDevicePixels(dpr);
}

// Moves the canvas by less than a device pixel so that its corner sits on a whole one: at a
// ratio such as 1.5 the centred picture would otherwise start part way into a device pixel and
// every edge in it would blur.
function snapToDevicePixels(dpr) {
  canvas.style.left = canvas.style.top = '0px';
  const r = canvas.getBoundingClientRect();
  const shift = (v) => (Math.round(v * dpr) - v * dpr) / dpr;
  canvas.style.left = `${shift(r.left + scrollX)}px`;
  canvas.style.top = `${shift(r.top + scrollY)}px`;
}

for (const b of document.querySelectorAll('[data-scale]')) {
  b.addEventListener('click', () => {
    scale = b.dataset.scale;
    try {
      localStorage.setItem('kestrix-scale', scale);
    } catch {
      // a page without storage keeps the choice until it is closed
    }
    layout();
  });
}

new ResizeObserver(layout).observe(stage);
new ResizeObserver(layout).observe(document.body); // anything above the picture that moves it
document.fonts?.ready.then(layout);
window.addEventListener('resize', layout);
document.addEventListener('fullscreenchange', () => {
  $('fullscreen').textContent = document.fullscreenElement ? 'Leave full screen' : 'Fullscreen';
  layout();
});

$('fullscreen').addEventListener('click', () => {
  if (document.fullscreenElement) document.exitFullscreen();
  else if (frameBox.requestFullscreen) frameBox.requestFullscreen().catch(() => {});
});
if (!document.fullscreenEnabled) $('fullscreen').disabled = true;

// ---- Start ----

async function start() {
  layout();
  const rate = setUpSound() || 48000;
  page.audio.rate = rate;
  showSound();
  try {
    // The machine reads standard input only in its debugger, which the page has no use for:
    // the input ends at once (rather than the browser asking for a line).
    kx = await createKestrix({ stdin: () => null, print: keepOutput, printErr: keepOutput });
  } catch (err) {
    fail(`The console could not start: ${err.message || err}.`);
    return;
  }
  if (!kx._web_start(rate)) {
    fail(`The console could not start: ${machineMessage()}.`);
    return;
  }
  const at = kx._web_picture();
  picture = new ImageData(new Uint8ClampedArray(kx.HEAPU8.buffer, at, WIDTH * HEIGHT * 4), WIDTH, HEIGHT);
  pacer = new FramePacer(performance.now());
  page.ready = true;
  restarted();
  if (testFrames !== null && testFrames === 0) pause('test');
  setInterval(showRate, 500);
  const cart = params.get('cart');
  if (cart) fetchCartridge(cart);
  requestAnimationFrame(tick);
}

// ?cart=URL plays a cartridge image from the web, so a link can share a cartridge.
async function fetchCartridge(url) {
  const name = decodeURIComponent(url.split('/').pop() || url);
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`the server answered ${response.status}`);
    const blob = await response.blob();
    await openFile(new File([blob], name));
  } catch (err) {
    say(`Cannot fetch “${name}”: ${err.message}. ${keptText()}`);
  }
}

// The machine's text output, its start-up lines: kept for the curious (kestrixPage.output), at
// most the latest hundred, and never written to the browser's console.
function keepOutput(line) {
  page.output.push(line);
  if (page.output.length > 100) page.output.shift();
}

// Why the machine's latest load failed, in its own words.
function machineMessage() {
  return kx.UTF8ToString(kx._web_message());
}

function fail(text) {
  page.error = text;
  overlay.textContent = text;
  overlay.hidden = false;
  status.textContent = '';
}

start();
