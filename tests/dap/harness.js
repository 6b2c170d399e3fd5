// What the adapter's tests share: where the build and the test cartridges are, and a started
// DebugClient (a Debug Adapter Protocol client this project did not write) on kestrix-dap.
import { spawn } from 'node:child_process';
import path from 'node:path';
import fs from 'node:fs';
import { DebugClient } from '@vscode/debugadapter-testsupport';

export const buildDir = process.env.KESTRIX_BUILD_DIR || path.resolve('../../build');
export const sourceDir = process.env.KESTRIX_SOURCE_DIR || path.resolve('../..');
export const adapter = path.join(buildDir, 'kestrix-dap');
export const boot = path.join(buildDir, 'roms', 'ZENBOOT.ROM');
export const romDir = path.join(buildDir, 'tests', 'roms');

// The files of a test cartridge: image, label files, listing and its source.
export function cart(name) {
    return {
        program: path.join(romDir, `${name}.bin`),
        labels: [path.join(romDir, `${name}.vice`), path.join(romDir, `${name}.lbl`)],
        listing: path.join(romDir, `${name}.lst`),
        source: path.join(sourceDir, 'tests', 'roms', `${name}.asm`),
        include: path.join(sourceDir, 'tests', 'roms', 'include', 'dap_sub.inc'),
        boot,
    };
}

// The line of a source file whose text matches re (from 1).
export function lineOf(file, re) {
    const lines = fs.readFileSync(file, 'utf8').split('\n');
    const i = lines.findIndex((l) => re.test(l));
    if (i < 0) throw new Error(`no line of ${file} matches ${re}`);
    return i + 1;
}

// env: variables for the adapter beside the test's own (a window session's DISPLAY).
export async function startClient(env = {}) {
    const dc = new DebugClient(adapter, '--stdio', 'kestrix', { env: { ...process.env, ...env } });
    dc.defaultTimeout = 10000;
    await dc.start();
    return dc;
}

// Launches a cartridge and finishes the configuration; the breakpoints set by setup() are in
// place before the machine runs.
export async function launch(dc, args, setup = async () => {}) {
    await dc.initializeRequest();
    const initialized = dc.waitForEvent('initialized');
    await dc.launchRequest(args);
    await initialized;
    await setup();
    await dc.configurationDoneRequest();
}

// The top frame after a stop.
export async function topFrame(dc) {
    const st = await dc.stackTraceRequest({ threadId: 1 });
    return st.body.stackFrames[0];
}

export async function registers(dc) {
    const scopes = await dc.scopesRequest({ frameId: 0 });
    const ref = scopes.body.scopes.find((s) => s.name === 'Registers').variablesReference;
    const vars = await dc.variablesRequest({ variablesReference: ref });
    return Object.fromEntries(vars.body.variables.map((v) => [v.name, v.value]));
}

export async function evaluate(dc, expression, context = 'watch') {
    const r = await dc.evaluateRequest({ expression, context, frameId: 0 });
    return r.body.result;
}

// An Xvfb display of its own: Xvfb picks a free display number and writes it to the pipe on
// its fd 3 once it accepts clients. -noreset: SDL probes the display with a connection that it
// closes before it opens the one it keeps, and a server resetting as its last client leaves
// drops a connection made meanwhile. Resolves to { display, stop }.
export function startXvfb() {
    return new Promise((resolve, reject) => {
        const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1024x768x24', '-nolisten',
                                 'tcp', '-noreset'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
        let said = '';
        const timer = setTimeout(() => { x.kill(); reject(new Error('Xvfb gave no display')); },
                                 15000);
        x.on('error', (e) => { clearTimeout(timer); reject(e); });
        x.on('exit', (code) => { clearTimeout(timer); reject(new Error(`Xvfb ended (${code})`)); });
        x.stdio[3].on('data', (d) => {
            said += d;
            if (!said.endsWith('\n')) return;
            clearTimeout(timer);
            x.removeAllListeners('exit');
            resolve({ display: `:${said.trim()}`, stop: () => x.kill() });
        });
    });
}
