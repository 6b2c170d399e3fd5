// What kestrix-dap does with what no editor should send: messages that are not JSON, requests
// it does not know, a malformed header; and its TCP port, which a DebugClient connects to.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import { DebugClient } from '@vscode/debugadapter-testsupport';
import { adapter, cart } from './harness.js';

const T = { timeout: 30000 };

function frame(body) {
    return `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
}

// The messages an adapter process writes, parsed as they arrive.
function reader(stream) {
    let buf = Buffer.alloc(0);
    const messages = [];
    let wake = () => {};
    stream.on('data', (d) => {
        buf = Buffer.concat([buf, d]);
        for (;;) {
            const end = buf.indexOf('\r\n\r\n');
            if (end < 0) break;
            const len = Number(/Content-Length: (\d+)/.exec(buf.subarray(0, end).toString())[1]);
            if (buf.length < end + 4 + len) break;
            messages.push(JSON.parse(buf.subarray(end + 4, end + 4 + len).toString()));
            buf = buf.subarray(end + 4 + len);
        }
        wake();
    });
    return async (pred) => {
        for (;;) {
            const i = messages.findIndex(pred);
            if (i >= 0) return messages.splice(i, 1)[0];
            await new Promise((r) => { wake = r; });
        }
    };
}

function exitOf(child) {
    return new Promise((r) => child.on('exit', (code) => r(code)));
}

describe('bad input', () => {
    it('reads on after a body that is not JSON, and answers what it does not know', T, async () => {
        const child = spawn(adapter, ['--stdio']);
        const next = reader(child.stdout);
        child.stdin.write(frame('{"seq": 1, "type": "request", "command": "initialize"'));
        const out = await next((m) => m.type === 'event' && m.event === 'output');
        assert.match(out.body.output, /not a JSON object/);
        child.stdin.write(frame('[1, 2, 3]'));
        await next((m) => m.type === 'event' && m.event === 'output');
        child.stdin.write(frame(JSON.stringify({ seq: 2, type: 'request', command: 'nosuch' })));
        const r = await next((m) => m.type === 'response');
        assert.equal(r.success, false);
        assert.equal(r.request_seq, 2);
        assert.match(r.message, /unknown request 'nosuch'/);
        child.stdin.write(frame(JSON.stringify({ seq: 3, type: 'request', command: 'initialize', arguments: {} })));
        assert.equal((await next((m) => m.type === 'response')).success, true);
        child.stdin.write(frame(JSON.stringify({ seq: 4, type: 'request', command: 'disconnect' })));
        assert.equal(await exitOf(child), 0);
    });

    for (const [what, bytes] of [
        ['no Content-Length', 'Content-Type: x\r\n\r\n{}'],
        ['a length that is no number', 'Content-Length: ten\r\n\r\n{}'],
        ['a line that is no header', 'hello\r\n\r\n'],
        ['a body beyond 64 MB', 'Content-Length: 99999999999\r\n\r\n'],
    ])
        it(`ends with status 1 and a message on a header with ${what}`, T, async () => {
            const child = spawn(adapter, ['--stdio']);
            let err = '';
            child.stderr.on('data', (d) => { err += d; });
            child.stdin.write(bytes);
            assert.equal(await exitOf(child), 1);
            assert.match(err, /kestrix-dap: a message with a bad header/);
        });

    it('ends with status 0 when the editor closes the stream', T, async () => {
        const child = spawn(adapter, []);
        child.stdin.end();
        assert.equal(await exitOf(child), 0);
    });
});

describe('TCP port', () => {
    it('serves one session after another on 127.0.0.1', T, async () => {
        const port = await new Promise((r) => {
            const s = net.createServer().listen(0, '127.0.0.1', () => {
                const p = s.address().port;
                s.close(() => r(p));
            });
        });
        const server = spawn(adapter, ['--port', String(port)]);
        await new Promise((r) => server.stderr.once('data', r)); // "listening on ..."
        const c = cart('dap_session');
        try {
            for (let i = 0; i < 2; i++) {
                const dc = new DebugClient('unused', '', 'kestrix');
                await dc.start(port);
                await dc.initializeRequest();
                const entry = dc.waitForEvent('stopped', 10000);
                await dc.launchRequest({ program: c.program, boot: c.boot, stopOnEntry: true });
                await dc.configurationDoneRequest();
                assert.equal((await entry).body.reason, 'entry');
                await dc.disconnectRequest({});
                dc.stopAdapter();
            }
        } finally {
            server.kill();
        }
    });
});
