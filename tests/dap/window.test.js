// A debugging session with the machine in its window (launch with window: true) on an Xvfb
// display of its own, the keyboard played with xdotool, as an editor and its user drive it.
// ctest runs this file only where Xvfb and xdotool are installed.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { cart, startClient, launch, registers, evaluate, startXvfb } from './harness.js';

const CAPTION = 'Kestrix v0.41';
const T = { timeout: 60000 };
// machine_keys reads the key matrix at every frame interrupt: irq stores port B for each of the
// sixteen select patterns at out ($0200 + pattern). The A key holds bits 0 and 4 of row 13 low.
const keys = cart('machine_keys');
const outA = 0x0200 + 13;
const tone = cart('tone');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until pred() holds, for at most 10 s.
async function until(pred, what) {
    for (let waited = 0; !pred(); waited += 50) {
        if (waited >= 10000) assert.fail(what);
        await sleep(50);
    }
}

let x;
before(async () => {
    x = await startXvfb();
});
after(() => x && x.stop());

function xdotool(...args) {
    return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: x.display },
                                           timeout: 20000 }).toString().trim();
}

// The id of the session's window, once it is mapped.
async function windowId() {
    for (let i = 0; i < 100; i++) {
        try {
            const found = xdotool('search', '--name', `^${CAPTION}$`);
            if (found) return found.split('\n')[0];
        } catch { /* not there yet: xdotool says so with status 1 */ }
        await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`no window captioned ${CAPTION}`);
}

async function byte(dc, addr) {
    const r = await dc.customRequest('readMemory', { memoryReference: `0x${addr.toString(16)}`, count: 1 });
    return Buffer.from(r.body.data, 'base64')[0];
}

// Waits for a stop of the reason; asked for before the request that makes it.
async function stopped(dc, reason) {
    const e = await dc.waitForEvent('stopped');
    assert.equal(e.body.reason, reason, JSON.stringify(e.body));
    return e;
}

describe('the machine in a window', () => {
    it('stops at breakpoints, shows variables and plays the keyboard; closing ends it', T,
       async () => {
        const dc = await startClient({ DISPLAY: x.display, SDL_AUDIODRIVER: 'dummy' });
        const exit = new Promise((r) => dc._adapterProcess.on('exit', (code) => r(code)));
        try {
            const entry = stopped(dc, 'breakpoint');
            await launch(dc, { program: keys.program, boot: keys.boot, labels: keys.labels,
                               listing: keys.listing, window: true }, async () => {
                const bp = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'irq' }] });
                assert.equal(bp.body.breakpoints[0].verified, true);
            });
            await entry;
            const id = await windowId();
            const regs = await registers(dc);
            assert.equal(regs.PC, await evaluate(dc, 'irq'));
            const frames = Number(/\((\d+)\)/.exec(await evaluate(dc, '{frames}'))[1]);

            // Once more round the frame: the frame count went up by one.
            let stop = stopped(dc, 'breakpoint');
            await dc.continueRequest({ threadId: 1 });
            await stop;
            assert.match(await evaluate(dc, '{frames}'), new RegExp(`\\(${frames + 1}\\)`));

            // Without the breakpoint, a key held down in the window reaches the cartridge: a data
            // breakpoint stops at the store of port B that sees it.
            await dc.setFunctionBreakpointsRequest({ breakpoints: [] });
            assert.equal(await byte(dc, outA), 0xFF);
            const info = await dc.customRequest('dataBreakpointInfo', { name: `$${outA.toString(16)}` });
            await dc.customRequest('setDataBreakpoints', { breakpoints: [
                { dataId: info.body.dataId, accessType: 'write', condition: 'a != $FF' }] });
            stop = stopped(dc, 'data breakpoint');
            await dc.continueRequest({ threadId: 1 });
            await new Promise((r) => setTimeout(r, 300));
            xdotool('keydown', '--window', id, 'a');
            await stop;
            assert.equal(await byte(dc, outA), 0xEE);
            xdotool('keyup', '--window', id, 'a');

            // F1, kestrix's key for its debugger, pauses; so does the editor, and it steps and
            // steps back; then the close button ends the session.
            await dc.customRequest('setDataBreakpoints', { breakpoints: [] });
            stop = stopped(dc, 'pause');
            await dc.continueRequest({ threadId: 1 });
            xdotool('key', '--window', id, 'F1');
            await stop;
            await dc.continueRequest({ threadId: 1 });
            await new Promise((r) => setTimeout(r, 300));
            stop = stopped(dc, 'pause');
            await dc.pauseRequest({ threadId: 1 });
            await stop;
            const pausedAt = (await registers(dc)).PC;
            stop = stopped(dc, 'step');
            await dc.nextRequest({ threadId: 1 });
            await stop;
            stop = stopped(dc, 'step');
            await dc.stepBackRequest({ threadId: 1 });
            await stop;
            assert.equal((await registers(dc)).PC, pausedAt);
            await dc.continueRequest({ threadId: 1 });
            await new Promise((r) => setTimeout(r, 300));
            // The key released while the machine ran: the next frames read no key.
            assert.equal(await evaluate(dc, `[$${outA.toString(16)}]`), '$FF (255)');
            const terminated = dc.waitForEvent('terminated');
            execFileSync(process.env.KESTRIX_X_CLOSE, [id], {
                env: { ...process.env, DISPLAY: x.display }, timeout: 20000 });
            await terminated;
            await dc.disconnectRequest({});
            assert.equal(await exit, 0);
        } finally {
            dc.stopAdapter();
        }
    });

    it('refuses a launch with no display, saying so', T, async () => {
        const dc = await startClient({ DISPLAY: '', WAYLAND_DISPLAY: '', SDL_VIDEODRIVER: '' });
        try {
            await dc.initializeRequest();
            await assert.rejects(dc.launchRequest({ program: tone.program, boot: tone.boot,
                                                    window: true }), /no display/);
        } finally {
            await dc.stop();
        }
    });

    it('plays its sound while it runs, and silence while it is stopped', T, async () => {
        // SDL's disk driver writes what the device plays to a file, in real time: a buffer of
        // 256 samples each 11 ms.
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrix-dap-'));
        const raw = path.join(dir, 'audio.raw');
        const dc = await startClient({ DISPLAY: x.display, SDL_AUDIODRIVER: 'disk',
                                       SDL_DISKAUDIOFILE: raw, SDL_DISKAUDIODELAY: '11' });
        // The bytes the device played from byte from on; none is 0 (silence) when loud.
        const played = (from) => fs.readFileSync(raw).subarray(from);
        const loud = (bytes) => bytes.some((b) => b !== 0);
        try {
            await launch(dc, { program: tone.program, boot: tone.boot, window: true });
            await until(() => fs.existsSync(raw) && loud(played(0)), 'the tone plays');
            const stop = stopped(dc, 'pause');
            await dc.pauseRequest({ threadId: 1 });
            await stop;
            await sleep(150);
            let size = fs.statSync(raw).size;
            await sleep(500);
            const whileStopped = played(size);
            assert.ok(whileStopped.length > 0, 'the device plays on');
            assert.ok(!loud(whileStopped), 'silence while stopped');
            await dc.continueRequest({ threadId: 1 });
            size = fs.statSync(raw).size;
            await until(() => loud(played(size)), 'the tone again');
            const terminated = dc.waitForEvent('terminated');
            await dc.terminateRequest({});
            await terminated;
        } finally {
            dc.stopAdapter();
            fs.rmSync(dir, { recursive: true, force: true });
        }
    });
});
