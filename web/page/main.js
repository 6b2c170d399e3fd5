// The Kestrix page: starts the machine (kestrix.js + kestrix.wasm), makes one console frame per
// 20 ms of the page's clock, shows each picture on the canvas, plays the sound through Web Audio
// and passes the keyboard to the console. The machine itself is the C++ web host (host/web.cpp);
// this script only moves frames, keys, pictures, samples and cartridge files.
//
// Test mode, for the browser tests: ?test keeps every sample made for
// window.kestrixPage.takeSamples(), and ?frames=N (test mode too) makes exactly N frames and
// then pauses.

import * as link from './link.js';
import { FramePacer, RateMeter } from './pacing.js';
import * as states from './states.js';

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
// Desynchronized: each picture copied to the canvas goes to the screen by itself, without a
// round of the page's own rendering steps (style, layout, paint, the page compositor's commit),
// which at 50 pictures a second were most of what the browser spent on the page.
const ctx2d = canvas.getContext('2d', { alpha: false, desynchronized: true });
// A canvas the browser dropped (to free memory) comes back blank: the whole picture again.
canvas.addEventListener('contextrestored', () => {
  if (!page.ready) return;
  kx._web_show_all();
  present();
});

const params = new URLSearchParams(location.search);
const testFrames = readFrames(params.get('frames'));
const testMode = params.has('test') || testFrames !== null;

// What the page is doing, for the tests and for anyone curious in the console.
const page = {
  ready: false,
  error: null,
  frames: 0, // console frames made since the page started, less those rewound
  rewound: 0, // frames run back by Rewind
  pictureLog: [], // in test mode: [frame, hash] of each picture shown
  pictures: 0, // pictures shown (the canvas takes only what changed in each)
  firstPictureAt: null, // page clock (ms since navigation) of the first picture
  longestGap: 0, // longest time between two calls of the frame loop while running (ms)
  paused: false,
  stopped: false, // the run stopped on its own (the CPU at $FFFF): the picture stays as it was
  cartridge: 'the demo',
  output: [], // the machine's own text lines (its start-up report), kept here, not in the console
  audio: { rate: 0, made: 0, nonSilent: 0, state: 'none', gaps: 0 }, // gaps: the output ran dry while playing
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
  analyser: () => sound.analyser, // in test mode: what reaches the speakers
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

// heard: the context has run (the browser let it start); from then on it is suspended while the
// machine is paused, so that the audio thread rests, and runs again with the machine.
const sound = { ctx: null, node: null, gain: null, analyser: null, failed: false, heard: false };

// The output asks for the audio device's longer buffers ('playback'): the device's callback, the
// audio thread and the browser's audio service then wake half as often or less, for a sound
// heard some 40 ms later than with the shortest buffers.
function setUpSound() {
  const Ctx = window.AudioContext || window.webkitAudioContext;
  try {
    sound.ctx = new Ctx({ latencyHint: 'playback' });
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
        processorOptions: { burstSeconds: sound.ctx.baseLatency || 0 },
      });
      sound.node.port.onmessage = (e) => {
        if (e.data === 'dry') page.audio.gaps++;
      };
      // The console's sound reaches the speakers through the volume (0 while muted); in test
      // mode an analyser reads what reaches them.
      sound.gain = new GainNode(sound.ctx, { gain: speakerGain() });
      sound.node.connect(sound.gain).connect(sound.ctx.destination);
      if (testMode) {
        sound.analyser = new AnalyserNode(sound.ctx, { fftSize: 2048 });
        sound.gain.connect(sound.analyser);
      }
      showSound();
    })
    .catch(() => {
      sound.failed = true;
      showSound();
    });
  return sound.ctx.sampleRate;
}

// Browsers start sound only from a click or a key: each one resumes the audio context until it
// runs (the first while the machine is paused lets it start, and it rests again at once).
function unlockSound() {
  if (!sound.ctx || sound.ctx.state !== 'suspended') return;
  if (sound.heard && page.ready && !running()) return;
  sound.ctx
    .resume()
    .then(() => {
      if (page.ready && !running()) restSound();
    })
    .catch(() => {});
}

// The machine paused: the sound stops with it, and the audio thread with the sound.
function restSound() {
  if (sound.ctx && sound.ctx.state === 'running') sound.ctx.suspend().catch(() => {});
}

function soundPlaying() {
  return sound.node !== null && sound.ctx.state === 'running';
}

function showSound() {
  page.audio.state = sound.ctx ? sound.ctx.state : 'none';
  if (soundPlaying()) sound.heard = true;
  soundHint.classList.toggle('on', sound.heard);
  soundHint.textContent = sound.failed
    ? 'No sound: this browser gives the page no audio output.'
    : 'Sound starts after your first click or key.';
}

// The samples of the frame just made: the chip's 0..32767 at half scale, as the window host
// plays them, to the audio thread; counted (and in test mode kept) for the tests.
function takeFrameSound(quiet = false) {
  const n = kx._web_sample_count();
  const first = kx._web_samples() >> 1;
  const samples = kx.HEAP16.subarray(first, first + n);
  page.audio.made += n;
  for (let i = 0; i < n; i++) if (samples[i] !== 0) page.audio.nonSilent++;
  if (testMode) for (let i = 0; i < n; i++) recorded.push(samples[i]);
  if (quiet || !soundPlaying()) return;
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

// Fast forward makes this many frames for each one due.
const FAST_FACTOR = 5;

// The frame loop runs only while the machine runs or Rewind goes back, so that a paused page
// costs nothing. It wakes on a timer aimed at the next frame's time, 50 times a second, rather
// than at each of the browser's display callbacks: a display callback is a whole round of the
// browser's rendering pipeline, 60 a second, which the desynchronized canvas does not need.
let ticking = false;
const TIMER_SLACK_MS = 1; // a timer may fire a little early: aimed this much late, the frame is due

function wake() {
  if (ticking || !page.ready) return;
  ticking = true;
  setTimeout(tick, 0);
}

function tick() {
  const now = performance.now();
  const rewinding = holding.rewind.size > 0 && rewindable();
  if (!running() && !rewinding) {
    ticking = false;
    return;
  }
  const due = pacer.due(now);
  pacer.ran(due);
  setTimeout(tick, pacer.nextIn(now) + TIMER_SLACK_MS);
  if (!running()) {
    rewindFrames(due);
    return;
  }
  if (lastTick !== null) page.longestGap = Math.max(page.longestGap, now - lastTick);
  lastTick = now;
  pollPads();
  if (holding.rewind.size) {
    rewindFrames(due);
    return;
  }
  const fast = holding.fast.size > 0;
  let n = fast ? due * FAST_FACTOR : due;
  if (testFrames !== null) n = Math.min(n, testFrames - page.frames);
  let drawn = false;
  let made = 0;
  while (made < n && !kx._web_stop()) {
    if (kx._web_frame()) drawn = true;
    if (kx._web_stop()) break;
    takeFrameSound(fast);
    made++;
  }
  page.frames += made;
  meter.add(now, made);
  if (drawn) present();
  if (kx._web_stop()) stopped();
  else if (testFrames !== null && page.frames >= testFrames) pause('test');
}

// Runs back one frame for each one due, showing each picture on the way (in reverse order),
// silent; at the start of what the machine keeps it stays there.
function rewindFrames(due) {
  let back = 0;
  for (let i = 0; i < due; i++) {
    if (!kx._web_rewind(1)) break;
    back++;
  }
  if (back) {
    page.frames -= back;
    page.rewound += back;
    present();
  }
  $('rewind').classList.toggle('at-start', due > 0 && back < due);
}

// ---- Held controls: rewind and fast forward ----

// What holds each: the mouse or a finger on its button ("pointer:N"), or its key ("key").
const holding = { rewind: new Set(), fast: new Set() };

// Rewind goes back while the machine plays and while the player (or a test's frame count) has
// paused it: paused, it steps back through the history at the speed of play, showing each
// picture, and stays paused where it is let go.
function rewindable() {
  return page.ready && [...pauses].every((why) => why === 'user' || why === 'test');
}

function hold(what, by, down) {
  if (down && !(what === 'rewind' ? rewindable() : running())) return;
  const set = holding[what];
  const was = set.size > 0;
  if (down) set.add(by);
  else set.delete(by);
  if (was !== set.size > 0) {
    clearSound();
    if (what === 'rewind' && set.size) {
      kx._web_rewind_start();
      if (!running()) pacer.restart(performance.now()); // nothing is owed for the pause
      wake();
    }
    if (what === 'rewind' && !set.size) endRewind();
    if (what === 'rewind') showPause();
  }
  showHolding();
}

// Rewind let go: play goes on from the frame reached (or stays paused there).
function endRewind() {
  kx._web_rewind_end();
  pacer.restart(performance.now());
  $('rewind').classList.remove('at-start');
}

function showHolding() {
  $('rewind').setAttribute('aria-pressed', String(holding.rewind.size > 0));
  $('fast-forward').setAttribute('aria-pressed', String(holding.fast.size > 0));
}

for (const [id, what] of [
  ['rewind', 'rewind'],
  ['fast-forward', 'fast'],
]) {
  const b = $(id);
  b.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    b.setPointerCapture(e.pointerId);
    hold(what, `pointer:${e.pointerId}`, true);
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    b.addEventListener(type, (e) => hold(what, `pointer:${e.pointerId}`, false));
  }
  // Space or Return on the focused button holds it as long as the key is down.
  b.addEventListener('keydown', (e) => {
    if ((e.code === 'Space' || e.code === 'Enter') && !e.repeat) hold(what, 'button-key', true);
  });
  b.addEventListener('keyup', (e) => {
    if (e.code === 'Space' || e.code === 'Enter') hold(what, 'button-key', false);
  });
  b.addEventListener('blur', () => hold(what, 'button-key', false));
  b.addEventListener('contextmenu', (e) => e.preventDefault());
}

// Shows the machine's latest picture: only the part that changed since the last is copied to
// the canvas, so that the browser composites again only that part of the screen (a still picture
// costs nothing; a moving ship, its rows).
function present() {
  if (kx._web_show()) {
    const at = kx._web_changed() >> 2;
    const c = kx.HEAP32;
    ctx2d.putImageData(picture, 0, 0, c[at], c[at + 1], c[at + 2], c[at + 3]);
  }
  page.pictures++;
  if (testMode) logPicture();
  if (page.firstPictureAt === null) {
    page.firstPictureAt = performance.now();
    overlay.hidden = true;
  }
}

// The rate beside the controls, written only when it changes: each change is a round of the
// browser's rendering steps.
function showRate() {
  let text = page.ready ? 'paused' : '-- fps';
  let slow = false;
  if (running()) {
    const fps = meter.rate(performance.now());
    text = fps === null ? '-- fps' : `${fps.toFixed(0)} fps`;
    slow = fps !== null && fps < 48;
  }
  if (fpsOut.textContent !== text) fpsOut.textContent = text;
  fpsOut.classList.toggle('slow', slow);
}

// In test mode: the frame number and a hash of each picture shown, the latest 3000, so that the
// tests can compare the pictures of a rewind with those shown going forwards.
function logPicture() {
  const words = new Uint32Array(picture.data.buffer, picture.data.byteOffset, WIDTH * HEIGHT);
  let hash = 0x811c9dc5;
  for (let i = 0; i < words.length; i++) hash = Math.imul(hash ^ words[i], 0x01000193);
  page.pictureLog.push([page.frames, hash >>> 0]);
  if (page.pictureLog.length > 3000) page.pictureLog.shift();
}

// ---- Pause and resume ----

function pause(why) {
  if (pauses.has(why)) return;
  pauses.add(why);
  releaseKeys();
  restSound();
  showPause();
}

function resume(why) {
  if (!pauses.delete(why)) return;
  if (running()) {
    pacer.restart(performance.now());
    meter.clear();
    lastTick = null;
    if (sound.heard) unlockSound();
    wake();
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
    // Rewinding while paused shows the pictures it goes back through, not the word.
    overlay.hidden = pauses.has('stopped') || (!byUser && !pauses.has('hidden')) || holding.rewind.size > 0;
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

// The console's keys are held from several places at once: the keyboard, the gamepads and the
// touch controls. Each key the console holds has the set of what holds it ("key:ArrowUp",
// "pad0:12", "touch:3"); the console sees the press when the first takes it and the release
// when the last lets go.
const holders = new Map(); // console key name -> Set of holders
const held = new Map(); // KeyboardEvent.code of each key the keyboard holds, and its name there

// The name the machine knows the key by: its code, or "Colon" for a key that types a colon
// without Shift (there is none on a US keyboard).
function keyName(e) {
  if (e.key === ':' && !e.shiftKey) return 'Colon';
  return e.code;
}

// A key by the browser's code ("KeyA"), which reaches the console through the machine's key
// queue as the keyboard's do, or by the console's own name ("console:right_up"), held at once.
function sendKey(name, down) {
  if (name.startsWith('console:')) {
    return kx.ccall('web_console_key', 'number', ['string', 'number'], [name.slice(8), down ? 1 : 0]) !== 0;
  }
  return kx.ccall('web_key', 'number', ['string', 'number'], [name, down ? 1 : 0]) !== 0;
}

// A holder takes a console key; false when the console has no such key.
function press(name, by) {
  const set = holders.get(name);
  if (set) {
    set.add(by);
    return true;
  }
  if (!sendKey(name, true)) return false;
  holders.set(name, new Set([by]));
  return true;
}

function letGo(name, by) {
  const set = holders.get(name);
  if (!set || !set.delete(by)) return;
  if (set.size === 0) {
    holders.delete(name);
    sendKey(name, false);
  }
}

// Keys go to the console unless a control of the page has the focus. Tab is the console's only
// while the picture has focus, so that it moves through the controls everywhere else; Shift+Tab
// leaves the picture.
function forConsole(e) {
  const t = e.target;
  if (e.altKey || e.metaKey || (e.ctrlKey && e.code !== 'ControlLeft')) return false;
  if (e.code === 'Tab') return t === canvas && !e.shiftKey;
  return !(t instanceof HTMLElement && t.closest('button, input, select, textarea, summary, a, label'));
}

// Keys of the page itself, held: [ rewinds and ] fast-forwards.
const HOLD_KEYS = { BracketLeft: 'rewind', BracketRight: 'fast' };

window.addEventListener('keydown', (e) => {
  unlockSound();
  if (!page.ready || !forConsole(e)) return;
  if (HOLD_KEYS[e.code]) {
    e.preventDefault();
    if (!e.repeat) hold(HOLD_KEYS[e.code], 'key', true);
    return;
  }
  if (held.has(e.code)) {
    e.preventDefault(); // the browser's key repeat: the console sees one press
    return;
  }
  if (!running()) return;
  const name = keyName(e);
  if (press(name, `key:${e.code}`)) {
    held.set(e.code, name);
    e.preventDefault();
  }
});

window.addEventListener('keyup', (e) => {
  if (HOLD_KEYS[e.code]) {
    hold(HOLD_KEYS[e.code], 'key', false);
    return;
  }
  const name = held.get(e.code);
  if (name === undefined) return;
  held.delete(e.code);
  letGo(name, `key:${e.code}`);
  e.preventDefault();
});

// Keys let go while the page cannot see them would stay held in the console: release them all,
// from every holder (a gamepad's buttons still down are taken again at its next reading).
function releaseKeys() {
  for (const name of holders.keys()) sendKey(name, false);
  holders.clear();
  held.clear();
  padButtons.clear();
  touches.clear();
  for (const b of document.querySelectorAll('#touch [data-key].down')) b.classList.remove('down');
  if (holding.rewind.size) endRewind(); // the machine's inputs from here are the player's again
  holding.rewind.clear();
  holding.fast.clear();
  showHolding();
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
    cartBytes = data.slice();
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
  cartBytes = null;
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

// The frame around the canvas: its padding and border on both sides, in CSS pixels.
function frameEdge() {
  const f = getComputedStyle(frameBox);
  return parseFloat(f.paddingLeft) + parseFloat(f.paddingRight) + parseFloat(f.borderLeftWidth) + parseFloat(f.borderRightWidth);
}

// Every console pixel becomes the same whole number of device pixels: 1x and 2x are that many
// CSS pixels per picture pixel, rounded to whole device pixels; fit is the largest number that
// fits the space. No scale is larger than the space, so the picture never covers the controls
// or leaves the window, whatever was chosen (or remembered from a larger window).
function layout() {
  const dpr = window.devicePixelRatio || 1;
  const full = document.fullscreenElement === frameBox || document.fullscreenElement === stage;
  const box = full ? { width: innerWidth, height: innerHeight } : stage.getBoundingClientRect();
  const edge = full ? 0 : frameEdge();
  // In full screen with the touch controls, they keep their place under the picture.
  const under = document.fullscreenElement === stage ? touchBox.offsetHeight + (parseFloat(getComputedStyle(stage).rowGap) || 0) : 0;
  const spare = full ? { w: 0, h: under } : { w: edge, h: edge + 8 + soundHint.offsetHeight };
  const w = (box.width - spare.w) * dpr;
  const h = (box.height - spare.h) * dpr;
  // Device pixels per console pixel that fit: on a phone (the touch controls shown) the width
  // alone decides, and the page scrolls to the controls under the picture.
  const touch = !full && !touchBox.hidden;
  const fits = Math.max(1, Math.floor(touch ? w / CONSOLE_W : Math.min(w / CONSOLE_W, h / CONSOLE_H)));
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
window.addEventListener('resize', () => {
  showTouch();
  layout();
});
document.addEventListener('fullscreenchange', () => {
  $('fullscreen').textContent = document.fullscreenElement ? 'Leave full screen' : 'Fullscreen';
  layout();
});

// Full screen is the picture alone, or on a phone (the touch controls shown) the picture with
// the touch controls under it, so that the game goes on being played there.
$('fullscreen').addEventListener('click', () => {
  const box = touchBox.hidden ? frameBox : stage;
  if (document.fullscreenElement) document.exitFullscreen();
  else if (box.requestFullscreen) box.requestFullscreen().catch(() => {});
});
if (!document.fullscreenEnabled) $('fullscreen').disabled = true;

// ---- Mute and volume ----

const muteButton = $('mute');
const volume = $('volume');
const settings = { muted: false, volume: 80 };

function speakerGain() {
  return settings.muted ? 0 : (settings.volume / 100) ** 2; // the slider by loudness heard
}

function showVolume() {
  muteButton.setAttribute('aria-pressed', String(settings.muted));
  volume.value = String(settings.volume);
  if (sound.gain) sound.gain.gain.setValueAtTime(speakerGain(), sound.ctx.currentTime);
}

function remember(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // a page without storage keeps the choice until it is closed
  }
}

function recall(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

settings.muted = recall('kestrix-muted') === '1';
{
  const v = Number(recall('kestrix-volume'));
  if (recall('kestrix-volume') !== null && Number.isFinite(v)) settings.volume = Math.min(100, Math.max(0, Math.round(v)));
}
showVolume();

muteButton.addEventListener('click', () => {
  settings.muted = !settings.muted;
  remember('kestrix-muted', settings.muted ? '1' : '0');
  showVolume();
});
volume.addEventListener('input', () => {
  settings.volume = Number(volume.value);
  remember('kestrix-volume', String(settings.volume));
  showVolume();
});

// ---- Screenshot ----

// The picture as a 512 x 420 PNG file, downloaded; its name says what and when.
$('screenshot').addEventListener('click', () => {
  if (!page.ready) return;
  const base = page.cartridge === 'the demo' ? 'demo' : page.cartridge.replace(/\.[^.]*$/, '');
  const name = `${base.replace(/[^\w.-]+/g, '_')}-frame${page.frames}.png`;
  canvas.toBlob((blob) => {
    if (!blob) return;
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }, 'image/png');
});

// ---- Links that carry the cartridge ----

let cartBytes = null; // the running cartridge's image, for its link; null for the demo

$('copy-link').addEventListener('click', async () => {
  if (!page.ready) return;
  const box = $('link-box');
  const field = $('link');
  if (!cartBytes) {
    field.value = `${location.origin}${location.pathname}`;
  } else {
    const url = await link.linkTo(cartBytes);
    if (url.length > link.MAX_LINK) {
      box.hidden = true;
      say(
        `No link for “${page.cartridge}”: it would be ${url.length.toLocaleString('en')} characters, more than the ${link.MAX_LINK.toLocaleString('en')} that browsers and the places links are pasted into keep whole. Share the file itself instead.`,
      );
      return;
    }
    field.value = url;
  }
  box.hidden = false;
  field.select();
  try {
    await navigator.clipboard.writeText(field.value);
    setNote(cartBytes ? `Link copied: it carries “${page.cartridge}” itself.` : 'Link to the demo copied.');
  } catch {
    setNote('The browser did not let the page copy: the link is selected above, to copy yourself.');
  }
});

// A link's cartridge: opened straight away, at the start and whenever the fragment changes.
async function openLinked() {
  let bytes;
  try {
    bytes = await link.cartridgeIn(location.hash, kx._web_cart_max());
  } catch (err) {
    say(`Cannot open the cartridge in this link: ${err.message}. ${keptText()}`);
    return;
  }
  if (bytes) openBytes('linked cartridge', bytes);
}

window.addEventListener('hashchange', () => {
  if (page.ready) openLinked();
});

// A short note under the controls that goes by itself.
let noteTimer = null;
function setNote(text) {
  const note = $('note');
  note.textContent = text;
  note.hidden = false;
  clearTimeout(noteTimer);
  noteTimer = setTimeout(() => (note.hidden = true), 6000);
}

// ---- Save states in the browser ----

const slotSelect = $('slot');

function slotNumber() {
  return Number(slotSelect.value);
}

// Each slot's entry says what it holds.
async function showSlots() {
  let list;
  try {
    list = await states.slotList();
  } catch {
    return;
  }
  for (const option of slotSelect.options) {
    const r = list.get(Number(option.value));
    const when = r ? new Date(r.saved).toLocaleString('en-GB', { dateStyle: 'short', timeStyle: 'short' }) : '';
    option.textContent = r ? `Slot ${option.value}: ${r.cartridge}, ${when}` : `Slot ${option.value}: empty`;
  }
}

$('save-state').addEventListener('click', async () => {
  if (!page.ready) return;
  const slot = slotNumber();
  const n = kx._web_state_save();
  if (!n) return;
  const state = new Uint8Array(kx.HEAPU8.subarray(kx._web_state_bytes(), kx._web_state_bytes() + n));
  const record = { state, cartridge: page.cartridge, crc: kx._web_cart_crc() >>> 0, saved: Date.now(), frame: page.frames };
  try {
    await states.saveSlot(slot, record);
  } catch (err) {
    say(`Cannot keep the state in this browser: ${err && err.message ? err.message : err}.`);
    return;
  }
  say('');
  setNote(`Saved in slot ${slot}.`);
  showSlots();
});

$('load-state').addEventListener('click', async () => {
  if (!page.ready) return;
  const slot = slotNumber();
  let record;
  try {
    record = await states.loadSlot(slot);
  } catch (err) {
    say(`Cannot read slot ${slot}: ${err && err.message ? err.message : err}.`);
    return;
  }
  if (!record) {
    say(`Slot ${slot} is empty: nothing changed.`);
    return;
  }
  const at = kx._malloc(record.state.length);
  kx.HEAPU8.set(record.state, at);
  const result = kx._web_state_load(at, record.state.length);
  kx._free(at);
  if (result !== 0) {
    const what = record.cartridge === 'the demo' ? 'the demo' : `“${record.cartridge}”`;
    const other = (record.crc >>> 0) !== (kx._web_cart_crc() >>> 0);
    say(
      other
        ? `Slot ${slot} holds a state of ${what}, not of ${page.cartridge === 'the demo' ? 'the demo' : `“${page.cartridge}”`}: ${machineMessage()}. Nothing changed.`
        : `Cannot load slot ${slot}: ${machineMessage()}. Nothing changed.`,
    );
    return;
  }
  say('');
  releaseKeys();
  clearSound();
  pacer.restart(performance.now());
  page.frames = record.frame;
  page.stopped = false;
  stoppedBox.hidden = true;
  resume('stopped');
  present();
  showStatus();
  setNote(`Loaded slot ${slot}.`);
});

// ---- Gamepads ----

// Buttons of the standard mapping and the console keys they press. The first pad is the left
// controller (its d-pad or left stick the directions, A and B its fire buttons), the second the
// right controller (the same, its directions by the console's own key names: no key of the
// window stands for them); on both, Start is Return and Select is Backspace.
const PAD_KEYS = [
  { 0: 'ShiftLeft', 1: 'ShiftRight', 8: 'Backspace', 9: 'Enter', 12: 'ArrowUp', 13: 'ArrowDown', 14: 'ArrowLeft', 15: 'ArrowRight' },
  {
    0: 'Tab',
    1: 'ControlLeft',
    8: 'Backspace',
    9: 'Enter',
    12: 'console:right_up',
    13: 'console:right_down',
    14: 'console:right_left',
    15: 'console:right_right',
  },
];
const STICK_KEYS = [
  { left: 'ArrowLeft', right: 'ArrowRight', up: 'ArrowUp', down: 'ArrowDown' },
  { left: 'console:right_left', right: 'console:right_right', up: 'console:right_up', down: 'console:right_down' },
];
const STICK = 0.5; // how far the left stick goes before it counts as a direction

const padButtons = new Map(); // "pad0:12" -> the console key it holds
let padsConnected = 0; // pads the page was told of: none, and there is nothing to read at a frame

function pollPads() {
  if (!navigator.getGamepads || (padsConnected === 0 && padButtons.size === 0)) return;
  let pads;
  try {
    pads = Array.from(navigator.getGamepads()).filter((p) => p && p.connected);
  } catch {
    return;
  }
  const down = new Map();
  pads.slice(0, 2).forEach((pad, k) => {
    for (const [index, key] of Object.entries(PAD_KEYS[k])) {
      if (pad.buttons[index]?.pressed) down.set(`pad${k}:${index}`, key);
    }
    if (pad.axes.length >= 2) {
      const [x, y] = pad.axes;
      const keys = STICK_KEYS[k];
      if (x < -STICK) down.set(`pad${k}:stick-left`, keys.left);
      if (x > STICK) down.set(`pad${k}:stick-right`, keys.right);
      if (y < -STICK) down.set(`pad${k}:stick-up`, keys.up);
      if (y > STICK) down.set(`pad${k}:stick-down`, keys.down);
    }
  });
  for (const [by, key] of padButtons) {
    if (!down.has(by)) {
      letGo(key, by);
      padButtons.delete(by);
    }
  }
  for (const [by, key] of down) {
    if (!padButtons.has(by) && press(key, by)) padButtons.set(by, key);
  }
}

function showPads() {
  const pads = navigator.getGamepads ? Array.from(navigator.getGamepads()).filter((p) => p && p.connected) : [];
  const out = $('pads');
  const names = ['left', 'right'];
  out.textContent = pads
    .slice(0, 2)
    .map((p, k) => `Gamepad “${p.id}” is the ${names[k]} controller.`)
    .join(' ');
  out.hidden = pads.length === 0;
  padsConnected = pads.length;
}

window.addEventListener('gamepadconnected', showPads);
window.addEventListener('gamepaddisconnected', () => {
  showPads();
  pollPads();
});

// ---- Touch ----

// On a phone or tablet (a coarse pointer) or in a narrow window, buttons under the picture
// press the console's keys while touched; each finger holds the button it is on, so that a
// direction and fire go together, and a finger sliding to another button moves there.
const touchBox = $('touch');
const touches = new Map(); // pointer id -> the button it holds
const touchQuery = matchMedia('(pointer: coarse)');

function touchWanted() {
  return touchQuery.matches || innerWidth < 600;
}

function showTouch() {
  const on = touchWanted();
  touchBox.hidden = !on;
  document.body.classList.toggle('touch-mode', on);
}

function touchButtonAt(x, y) {
  const e = document.elementFromPoint(x, y);
  const b = e && e.closest('#touch [data-key]');
  return b || null;
}

function touchTake(id, button) {
  const old = touches.get(id);
  if (old === button) return;
  if (old) {
    letGo(old.dataset.key, `touch:${id}`);
    old.classList.remove('down');
  }
  touches.delete(id);
  if (button && running() && press(button.dataset.key, `touch:${id}`)) {
    touches.set(id, button);
    button.classList.add('down');
  }
}

touchBox.addEventListener('pointerdown', (e) => {
  const b = e.target.closest('[data-key]');
  if (!b) return;
  e.preventDefault();
  unlockSound();
  touchTake(e.pointerId, b);
});
touchBox.addEventListener('pointermove', (e) => {
  if (touches.has(e.pointerId)) touchTake(e.pointerId, touchButtonAt(e.clientX, e.clientY));
});
for (const type of ['pointerup', 'pointercancel']) {
  touchBox.addEventListener(type, (e) => touchTake(e.pointerId, null));
}
touchBox.addEventListener('contextmenu', (e) => e.preventDefault());
touchQuery.addEventListener?.('change', () => {
  showTouch();
  layout();
});

// ---- First visit ----

// A hint over the picture for a first-time visitor, until closed (or the picture clicked).
const hint = $('hint');
function closeHint() {
  if (hint.hidden) return;
  hint.hidden = true;
  remember('kestrix-hint-closed', '1');
}
$('hint-close').addEventListener('click', (e) => {
  e.stopPropagation();
  closeHint();
});
canvas.addEventListener('pointerdown', closeHint);

// ---- Start ----

async function start() {
  showTouch();
  if (testFrames === null && recall('kestrix-hint-closed') !== '1') hint.hidden = false;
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
  else openLinked();
  showSlots();
  showPads();
  wake();
  // After one visit the page and the demo play without the network (sw.js).
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
}

// ?cart=URL plays a cartridge image from the web, so a link can share a cartridge.
async function fetchCartridge(url) {
  let name = url.split('/').pop() || url;
  try {
    name = decodeURIComponent(name);
  } catch {
    // a name with a stray % stays as written
  }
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
