// How fast kestrix-dap runs the demo headless, side by side: with nothing set, with breakpoints
// set (never reached), and with a data breakpoint too (on a ROM byte the demo never touches),
// each with and without the history. Each run lets the machine go for a few seconds, pauses it
// and reads the frame count. Where a display is given (DISPLAY), the same with window: true
// (real time: 50 frames a second is right), with the share of a core the adapter took running
// and stopped (from /proc); its sound goes to SDL's dummy driver unless SDL_AUDIODRIVER says.
// Usage: node tools/dap_speed.mjs [BUILD_DIR] [SECONDS]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const build = path.resolve(process.argv[2] || 'build');
const seconds = Number(process.argv[3] || 3);

// One adapter process speaking the protocol over its pipes.
function adapter() {
    const env = { SDL_AUDIODRIVER: 'dummy', ...process.env };
    const child = spawn(path.join(build, 'kestrix-dap'), ['--stdio'], { env });
    let buf = Buffer.alloc(0), seq = 1;
    const waiting = [];
    child.stdout.on('data', (d) => {
        buf = Buffer.concat([buf, d]);
        for (;;) {
            const end = buf.indexOf('\r\n\r\n');
            if (end < 0) return;
            const len = Number(/Content-Length: (\d+)/.exec(buf.subarray(0, end))[1]);
            if (buf.length < end + 4 + len) return;
            const m = JSON.parse(buf.subarray(end + 4, end + 4 + len));
            buf = buf.subarray(end + 4 + len);
            const i = waiting.findIndex((w) => w.pred(m));
            if (i >= 0) waiting.splice(i, 1)[0].resolve(m);
        }
    });
    const wait = (pred) => new Promise((resolve) => waiting.push({ pred, resolve }));
    const request = (command, args = {}) => {
        const s = seq++;
        const body = JSON.stringify({ seq: s, type: 'request', command, arguments: args });
        child.stdin.write(`Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
        return wait((m) => m.type === 'response' && m.request_seq === s);
    };
    return { child, request, wait };
}

// The adapter's processor time so far in seconds (user and system, from /proc).
function cpuSeconds(pid) {
    const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100; // clock ticks of 1/100 s
}

const sleep = (s) => new Promise((r) => setTimeout(r, s * 1000));

// Frames a second of a run from configurationDone to a pause; for a window, also the share of
// a core the adapter took while it ran, and then while it stayed stopped.
async function framesPerSecond(setup, history, window = false) {
    const a = adapter();
    await a.request('initialize', {});
    await a.request('launch', {
        program: path.join(build, 'roms', 'CART.ROM'),
        boot: path.join(build, 'roms', 'ZENBOOT.ROM'),
        history,
        window,
    });
    await setup(a);
    await a.request('configurationDone');
    const t0 = process.hrtime.bigint(), c0 = cpuSeconds(a.child.pid);
    await sleep(seconds);
    const stopped = a.wait((m) => m.event === 'stopped');
    await a.request('pause', { threadId: 1 });
    await stopped;
    const secs = Number(process.hrtime.bigint() - t0) / 1e9, c1 = cpuSeconds(a.child.pid);
    const r = await a.request('evaluate', { expression: 'frame', context: 'repl' });
    await sleep(seconds);
    const idle = (cpuSeconds(a.child.pid) - c1) / seconds;
    await a.request('disconnect');
    return { fps: Number(/\((\d+)\)/.exec(r.body.result)[1]) / secs, busy: (c1 - c0) / secs, idle };
}

// An editor sends the exception filters' defaults (the $FFFF stop) first.
const none = async (a) => { await a.request('setExceptionBreakpoints', { filters: ['ffff'] }); };
const breakpoints = async (a) => {
    await none(a);
    await a.request('setInstructionBreakpoints', {
        breakpoints: [{ instructionReference: '0x0300' }, { instructionReference: '0x0301' },
                      { instructionReference: '0x0302', condition: 'a == 1' }] });
};
const withData = async (a) => {
    await breakpoints(a);
    await a.request('setDataBreakpoints', { breakpoints: [{ dataId: '$BFF0', accessType: 'readWrite' }] });
};
for (const [name, setup] of [['nothing set', none], ['3 breakpoints', breakpoints],
                             ['3 breakpoints and a data breakpoint', withData]])
    for (const history of [0, 3000])
        console.log(`${name}, history ${history ? 'on' : 'off'}: ` +
                    `${(await framesPerSecond(setup, history)).fps.toFixed(0)} frames per second`);
const pct = (share) => `${(100 * share).toFixed(1)} % of a core`;
if (process.env.DISPLAY) {
    for (const history of [0, 3000]) {
        const w = await framesPerSecond(withData, history, true);
        console.log(`window, 3 breakpoints and a data breakpoint, history ${history ? 'on' : 'off'}: ` +
                    `${w.fps.toFixed(1)} frames per second, ${pct(w.busy)} running, ` +
                    `${pct(w.idle)} stopped`);
    }
} else {
    console.log('window: not measured (no DISPLAY)');
}
