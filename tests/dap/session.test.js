// Whole debugging sessions on the test cartridges: kestrix-dap under @vscode/debugadapter-
// testsupport's DebugClient, as an editor drives it.
import { describe, it, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { cart, lineOf, startClient, launch, topFrame, registers, evaluate } from './harness.js';

const T = { timeout: 30000 };
const session = cart('dap_session');
const base = {
    program: session.program,
    boot: session.boot,
    labels: session.labels,
    listing: session.listing,
};
// Lines of the cartridge's sources, found by their text.
const line = {
    blankBeforeMain: lineOf(session.source, /^main/) - 1,
    main: lineOf(session.source, /^main/),
    callAddup: lineOf(session.source, /jsr addup/),
    ldaCounter: lineOf(session.source, /^\s+lda counter/),
    callNested: lineOf(session.source, /jsr nested/),
    done: lineOf(session.source, /^done/),
    addup: lineOf(session.include, /^addup/),
    ldaTotal: lineOf(session.include, /^\s+lda total/),
    staTotal: lineOf(session.include, /^\s+sta total/),
    inner: lineOf(session.include, /^inner/),
};

let dc;
beforeEach(async () => {
    dc = await startClient();
});
afterEach(async () => {
    await dc.stop();
});

async function breakAt(file, lines, extra = {}) {
    return dc.setBreakpointsRequest({
        source: { path: file },
        breakpoints: lines.map((l) => ({ line: l, ...extra })),
    });
}

async function stopped(reason) {
    const e = await dc.waitForEvent('stopped');
    assert.equal(e.body.reason, reason, JSON.stringify(e.body));
    return e;
}

describe('start-up', () => {
    it('answers initialize with its capabilities and refuses an unknown request', T, async () => {
        const r = await dc.initializeRequest();
        for (const c of [
            'supportsConfigurationDoneRequest', 'supportsFunctionBreakpoints',
            'supportsConditionalBreakpoints', 'supportsHitConditionalBreakpoints',
            'supportsLogPoints', 'supportsInstructionBreakpoints', 'supportsDataBreakpoints',
            'supportsEvaluateForHovers', 'supportsSetVariable', 'supportsReadMemoryRequest',
            'supportsWriteMemoryRequest', 'supportsDisassembleRequest', 'supportsRestartRequest',
            'supportsTerminateRequest', 'supportsStepBack'])
            assert.equal(r.body[c], true, c);
        assert.deepEqual(r.body.exceptionBreakpointFilters.map((f) => f.filter).sort(),
                         ['badop', 'brk', 'ffff']);
        await assert.rejects(dc.customRequest('frobnicate', {}), /unknown request 'frobnicate'/);
    });

    it('stops on entry at the reset vector, in a disassembly source', T, async () => {
        let printed = '';
        dc.on('output', (e) => { if (e.body.category === 'console') printed += e.body.output; });
        const entry = stopped('entry');
        await launch(dc, { ...base, stopOnEntry: true });
        await entry;
        assert.match(printed, /4K cartridge/); // the machine's own lines reach the debug console
        const f = await topFrame(dc);
        assert.equal(f.instructionPointerReference, '0xF800');
        assert.ok(f.source.sourceReference > 0);
        const src = await dc.sourceRequest({ sourceReference: f.source.sourceReference });
        const lines = src.body.content.split('\n');
        assert.match(lines[f.line - 1], /^\$F800: /);
    });

    it('names the missing file of a launch', T, async () => {
        await dc.initializeRequest();
        await assert.rejects(dc.launchRequest({ ...base, program: '/nonexistent/game.bin' }),
                             /cartridge '\/nonexistent\/game.bin' not found/);
        await assert.rejects(dc.launchRequest({ ...base, listing: '/nonexistent/game.lst' }),
                             /cannot read \/nonexistent\/game.lst/);
        await assert.rejects(dc.launchRequest({ ...base, labels: ['/nonexistent/a.lbl'] }),
                             /cannot read \/nonexistent\/a.lbl/);
        await assert.rejects(dc.launchRequest({ labels: base.labels }), /'program'/);
    });
});

describe('breakpoints', () => {
    it('on a line of an included file, with the stack back to the caller', T, async () => {
        let set;
        const hit = stopped('breakpoint');
        await launch(dc, base, async () => {
            set = await breakAt(session.include, [line.ldaTotal]);
        });
        assert.equal(set.body.breakpoints[0].verified, true);
        const e = await hit;
        assert.deepEqual(e.body.hitBreakpointIds, [set.body.breakpoints[0].id]);
        const st = await dc.stackTraceRequest({ threadId: 1 });
        const [top, caller] = st.body.stackFrames;
        assert.equal(top.source.path, session.include);
        assert.equal(top.line, line.ldaTotal);
        assert.match(top.name, /^addup\+1 /);
        assert.equal(caller.source.path, session.source);
        assert.equal(caller.line, line.callAddup);
    });

    it('moves to the next line with code, or says why there is none', T, async () => {
        let set;
        const hit = stopped('breakpoint');
        await launch(dc, base, async () => {
            set = await breakAt(session.source, [line.blankBeforeMain, 9999]);
        });
        const [moved, none] = set.body.breakpoints;
        assert.equal(moved.verified, true);
        assert.equal(moved.line, line.main);
        assert.equal(none.verified, false);
        assert.match(none.message, /no code at or after line 9999/);
        await hit;
        assert.equal((await topFrame(dc)).line, line.main);
    });

    it('with a condition and a hit condition', T, async () => {
        let set;
        const hit = stopped('breakpoint');
        await launch(dc, base, async () => {
            set = await breakAt(session.include, [line.addup], { condition: '[counter] >= 2 && a == 1' });
        });
        assert.equal(set.body.breakpoints[0].verified, true);
        await hit;
        assert.match(await evaluate(dc, '[counter]'), /^\$02 /);
        const again = stopped('breakpoint');
        await breakAt(session.include, [line.addup], { hitCondition: '3' });
        await dc.continueRequest({ threadId: 1 });
        await again;
        assert.match(await evaluate(dc, '[counter]'), /^\$05 /); // hits 3, 4, 5 after this one
        const bad = await breakAt(session.include, [line.addup], { condition: '[counter' });
        assert.equal(bad.body.breakpoints[0].verified, false);
        assert.match(bad.body.breakpoints[0].message, /condition: ']' expected/);
    });

    it('log points interpolate expressions and do not stop', T, async () => {
        const logs = [];
        dc.on('output', (e) => logs.push(e.body.output));
        const hit = stopped('breakpoint');
        await launch(dc, base, async () => {
            await breakAt(session.include, [line.ldaTotal],
                          { logMessage: 'count {[counter]:d} total {[total]} {{x}}' });
            await breakAt(session.source, [line.done]);
        });
        await hit;
        await dc.continueRequest({ threadId: 1 });
        await dc.continueRequest({ threadId: 1 }); // running already: no harm
        assert.deepEqual(logs.filter((l) => l.startsWith('count')), [
            'count 1 total $00 {x}\n', 'count 2 total $01 {x}\n', 'count 3 total $03 {x}\n',
            'count 4 total $06 {x}\n', 'count 5 total $0A {x}\n']);
    });

    it('on labels, on addresses and on instructions', T, async () => {
        let fn;
        const hit = stopped('breakpoint');
        await launch(dc, base, async () => {
            fn = await dc.setFunctionBreakpointsRequest({
                breakpoints: [{ name: 'inner' }, { name: 'nosuchlabel' }] });
        });
        assert.equal(fn.body.breakpoints[0].verified, true);
        assert.equal(fn.body.breakpoints[1].verified, false);
        assert.match(fn.body.breakpoints[1].message, /unknown name 'nosuchlabel'/);
        await hit;
        const st = await dc.stackTraceRequest({ threadId: 1 });
        assert.deepEqual(st.body.stackFrames.map((f) => f.instructionPointerReference),
                         ['0x8030', '0x802C', '0x801D']);
        assert.equal(st.body.stackFrames[0].line, line.inner);
        await dc.setFunctionBreakpointsRequest({ breakpoints: [] });
        const ins = await dc.customRequest('setInstructionBreakpoints', {
            breakpoints: [{ instructionReference: '0x8020' }] });
        assert.equal(ins.body.breakpoints[0].verified, true);
        const again = stopped('breakpoint');
        await dc.continueRequest({ threadId: 1 });
        await again;
        assert.equal((await topFrame(dc)).line, line.done);
    });
});

describe('data breakpoints', () => {
    it('stop right after the instruction that writes or reads', T, async () => {
        const atMain = stopped('breakpoint');
        await launch(dc, base, async () => { await breakAt(session.source, [line.main]); });
        await atMain;
        await breakAt(session.source, []);
        const info = await dc.dataBreakpointInfoRequest({ name: 'total' });
        assert.equal(info.body.dataId, '$0011');
        assert.equal(info.body.description, 'total ($0011)');
        assert.deepEqual(info.body.accessTypes, ['read', 'write', 'readWrite']);
        await dc.setDataBreakpointsRequest({
            breakpoints: [{ dataId: info.body.dataId, accessType: 'write' }] });
        const write = stopped('data breakpoint');
        await dc.continueRequest({ threadId: 1 });
        assert.match((await write).body.description,
                     /write of \$01 to \$0011 by the instruction at \$8029/);
        assert.equal((await registers(dc)).PC, '$802B (32811)');
        const read = stopped('data breakpoint');
        await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: '$0010', accessType: 'read' }] });
        await dc.continueRequest({ threadId: 1 });
        assert.match((await read).body.description,
                     /read of \$01 from \$0010 by the instruction at \$8012/);
        assert.equal((await registers(dc)).PC, '$8014 (32788)');
    });

    it('cover a range of addresses, given by its ends or by a length', T, async () => {
        const atMain = stopped('breakpoint');
        await launch(dc, base, async () => { await breakAt(session.source, [line.main]); });
        await atMain;
        await breakAt(session.source, []);
        // name, bytes: the data id, or null with a description that says why.
        const cases = [
            ['total..inflag', undefined, '$0011..$0012'],
            ['$11..$12', undefined, '$0011..$0012'],
            ['total,2', undefined, '$0011..$0012'],
            ['total', 2, '$0011..$0012'],
            ['0x0011', 2, '$0011..$0012'], // an editor's address and length
            ['total,1', undefined, '$0011'],
            ['inflag..total', undefined, null, /ends before it starts/],
            ['total,0', undefined, null, /not a count of bytes/],
            ['$FFFF,2', undefined, null, /runs past \$FFFF/],
            ['nowhere..total', undefined, null, /nowhere/],
        ];
        for (const [name, bytes, dataId, why] of cases) {
            const info = await dc.dataBreakpointInfoRequest({ name, bytes });
            assert.equal(info.body.dataId, dataId, name);
            if (why) assert.match(info.body.description, why, name);
        }
        // The stack page's top: the first write into it is the high byte of jsr addup's return
        // address, at $01FF, not the range's first address.
        const write = stopped('data breakpoint');
        await dc.setDataBreakpointsRequest({
            breakpoints: [{ dataId: '$01F0..$01FF', accessType: 'write' }] });
        await dc.continueRequest({ threadId: 1 });
        assert.match((await write).body.description,
                     /write of \$80 to \$01FF by the instruction at \$800F/);
    });
});

describe('running', () => {
    async function stopAtLine(file, l) {
        const hit = stopped('breakpoint');
        await launch(dc, base, async () => { await breakAt(file, [l]); });
        await hit;
        await breakAt(file, []);
    }
    async function step(request, args = {}) {
        const done = stopped('step');
        await request({ threadId: 1, ...args });
        await done;
        return topFrame(dc);
    }

    it('steps in, over and out by source line', T, async () => {
        await stopAtLine(session.source, line.callAddup);
        let f = await step((a) => dc.stepInRequest(a));
        assert.equal(f.source.path, session.include);
        assert.equal(f.line, line.addup);
        f = await step((a) => dc.nextRequest(a));
        assert.equal(f.line, line.ldaTotal);
        f = await step((a) => dc.stepOutRequest(a));
        assert.equal(f.source.path, session.source);
        assert.equal(f.line, line.ldaCounter);
        assert.equal(f.instructionPointerReference, '0x8012');
    });

    it('steps over a subroutine with the nested calls inside it', T, async () => {
        await stopAtLine(session.source, line.callNested);
        const f = await step((a) => dc.nextRequest(a));
        assert.equal(f.line, line.done);
        assert.match(await evaluate(dc, '[inflag]'), /^\$01 /);
    });

    it('steps one instruction, and over a line that jumps to itself', T, async () => {
        await stopAtLine(session.source, line.main);
        let f = await step((a) => dc.stepInRequest(a), { granularity: 'instruction' });
        assert.equal(f.instructionPointerReference, '0x800F');
        await breakAt(session.source, [line.done]);
        const atDone = stopped('breakpoint');
        await dc.continueRequest({ threadId: 1 });
        await atDone;
        await breakAt(session.source, []);
        f = await step((a) => dc.nextRequest(a));
        assert.equal(f.line, line.done);
    });

    it('steps back and continues backwards to breakpoints and data breakpoints', T, async () => {
        const hit = stopped('breakpoint');
        await launch(dc, base, async () => {
            await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'inner' }] });
        });
        await hit;
        await dc.setFunctionBreakpointsRequest({ breakpoints: [] });
        let f = await step((a) => dc.stepBackRequest(a), { granularity: 'instruction' });
        assert.equal(f.instructionPointerReference, '0x802C');
        assert.match(await evaluate(dc, '[inflag]'), /^\$00 /);
        // Back to the latest time the line ran: the fifth pass, then the fourth.
        const set = await breakAt(session.include, [line.ldaTotal]);
        for (const [count, total] of [['$05', '$0A'], ['$04', '$06']]) {
            const back = stopped('breakpoint');
            await dc.reverseContinueRequest({ threadId: 1 });
            assert.deepEqual((await back).body.hitBreakpointIds, [set.body.breakpoints[0].id]);
            assert.equal((await topFrame(dc)).line, line.ldaTotal);
            assert.match(await evaluate(dc, '[counter]'), new RegExp(`^\\${count} `));
            assert.match(await evaluate(dc, '[total]'), new RegExp(`^\\${total} `));
        }
        await breakAt(session.include, []);
        await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: '$0011', accessType: 'write' }] });
        const write = stopped('data breakpoint');
        await dc.reverseContinueRequest({ threadId: 1 });
        await write;
        assert.equal((await registers(dc)).PC, '$802B (32811)');
        assert.match(await evaluate(dc, '[total]'), /^\$06 /);
        // Forwards again, the same way: the fourth pass's write.
        const again = stopped('data breakpoint');
        await dc.continueRequest({ threadId: 1 });
        await again;
        assert.match(await evaluate(dc, '[total]'), /^\$0A /);
        await dc.setDataBreakpointsRequest({ breakpoints: [] });
        const start = stopped('step');
        await dc.reverseContinueRequest({ threadId: 1 });
        assert.match((await start).body.text, /start of the recorded history/);
        assert.equal((await topFrame(dc)).instructionPointerReference, '0xF800');
    });

    it('pauses a running machine and goes on', T, async () => {
        await launch(dc, base);
        await new Promise((r) => setTimeout(r, 200));
        const paused = stopped('pause');
        await dc.pauseRequest({ threadId: 1 });
        await paused;
        assert.equal((await topFrame(dc)).line, line.done);
        const frame = Number((await evaluate(dc, 'frame')).match(/\((\d+)\)/)[1]);
        await dc.continueRequest({ threadId: 1 });
        await new Promise((r) => setTimeout(r, 100));
        const again = stopped('pause');
        await dc.pauseRequest({ threadId: 1 });
        await again;
        assert.ok(Number((await evaluate(dc, 'frame')).match(/\((\d+)\)/)[1]) > frame);
    });

    it('restarts from power-on with its breakpoints', T, async () => {
        await stopAtLine(session.include, line.inner);
        await breakAt(session.include, [line.inner]);
        const entry = stopped('entry');
        await dc.restartRequest({ arguments: { ...base, stopOnEntry: true } });
        await entry;
        assert.equal((await topFrame(dc)).instructionPointerReference, '0xF800');
        assert.match(await evaluate(dc, 'frame'), /^\$00 /);
        const hit = stopped('breakpoint');
        await dc.continueRequest({ threadId: 1 });
        await hit;
        assert.equal((await topFrame(dc)).line, line.inner);
    });

    it('terminates with status 0', T, async () => {
        await launch(dc, base);
        const ended = dc.waitForEvent('terminated');
        const exited = dc.waitForEvent('exited');
        await dc.terminateRequest({});
        await ended;
        assert.equal((await exited).body.exitCode, 0);
    });
});

describe('inspecting', () => {
    async function atDone() {
        const hit = stopped('breakpoint');
        await launch(dc, base, async () => { await breakAt(session.source, [line.done]); });
        await hit;
    }

    it('shows and sets registers, flags and the labelled variables', T, async () => {
        await atDone();
        const scopes = (await dc.scopesRequest({ frameId: 0 })).body.scopes;
        assert.deepEqual(scopes.map((s) => s.name),
                         ['Registers', 'Variables', 'Machine', 'VDP', 'PIA', 'Sound']);
        const ref = (name) => scopes.find((s) => s.name === name).variablesReference;
        let regs = await registers(dc);
        assert.equal(regs.PC, '$8020 (32800)');
        assert.equal(regs.A, '$01 (1)');
        const p = (await dc.variablesRequest({ variablesReference: ref('Registers') }))
            .body.variables.find((v) => v.name === 'P');
        const flags = (await dc.variablesRequest({ variablesReference: p.variablesReference }))
            .body.variables;
        assert.deepEqual(flags.map((v) => v.name), ['N', 'V', 'B', 'D', 'I', 'Z', 'C']);
        assert.equal(flags.find((v) => v.name === 'I').value, '1');
        await dc.setVariableRequest({ variablesReference: ref('Registers'), name: 'A', value: '$10+2' });
        await dc.setVariableRequest({ variablesReference: p.variablesReference, name: 'C', value: '1' });
        regs = await registers(dc);
        assert.equal(regs.A, '$12 (18)');
        assert.equal(await evaluate(dc, 'c'), '$01 (1)');
        await assert.rejects(dc.setVariableRequest({ variablesReference: ref('Registers'), name: 'A', value: '256' }),
                             /not from 0 to 255/);
        const vars = (await dc.variablesRequest({ variablesReference: ref('Variables') })).body.variables;
        const byName = Object.fromEntries(vars.map((v) => [v.name, v]));
        assert.equal(byName.counter.value, '$05 (5)');
        assert.equal(byName.total.value, '$0F (15)');
        assert.equal(byName.inflag.value, '$01 (1)');
        await dc.setVariableRequest({ variablesReference: ref('Variables'), name: 'total', value: '99' });
        assert.equal(await evaluate(dc, '[total] + [$411]'), '$C6 (198)'); // and its mirror
        const vdp = (await dc.variablesRequest({ variablesReference: ref('VDP') })).body.variables;
        assert.ok(vdp.some((v) => v.name === 'R1'));
        assert.ok(vdp.some((v) => v.name === 'control port'));
        const sound = (await dc.variablesRequest({ variablesReference: ref('Sound') })).body.variables;
        assert.ok(sound.some((v) => v.name === 'tone 1 period'));
    });

    it('evaluates the expression language', T, async () => {
        await atDone();
        const cases = [
            ['$10 + 0x10 + 16 + %10000', '$40 (64)'],
            ['{start}', '$D878 (55416)'], // sei, cld: the first two bytes as a little-endian word
            ['[start]', '$78 (120)'],
            ['done - main', '$13 (19)'],
            ['(1 << 4 | 3) & ~1 ^ 8', '$1A (26)'],
            ['7 / 2 * 2 + 7 % 2', '$07 (7)'],
            ['3 > 2 && !(1 == 2) || 0', '$01 (1)'],
            ['pc == done', '$01 (1)'],
            ['-1', '-1'],
        ];
        for (const [e, want] of cases)
            assert.equal(await evaluate(dc, e), want, e);
        assert.equal(await evaluate(dc, 'counter', 'hover'), '$10 (16); [counter] = $05 (5)');
        await assert.rejects(dc.evaluateRequest({ expression: '1 / 0', context: 'repl' }), /division by zero/);
        await assert.rejects(dc.evaluateRequest({ expression: 'nosuch', context: 'repl' }), /unknown name 'nosuch'/);
    });

    it('reads and writes CPU memory and video memory', T, async () => {
        await atDone();
        let r = await dc.customRequest('readMemory', { memoryReference: '0x0200', count: 1 });
        assert.equal(Buffer.from(r.body.data, 'base64').toString(), 'A');
        await dc.customRequest('writeMemory', { memoryReference: '0x0300', data: Buffer.from('hi').toString('base64') });
        r = await dc.customRequest('readMemory', { memoryReference: '0x0300', offset: 0x400, count: 2 });
        assert.equal(Buffer.from(r.body.data, 'base64').toString(), 'hi'); // the mirror at $0700
        await assert.rejects(dc.customRequest('writeMemory', { memoryReference: '0x2000', data: 'AA==' }),
                             /take no debugger writes/);
        r = await dc.customRequest('readMemory', { memoryReference: '0xFFFE', count: 4 });
        assert.equal(Buffer.from(r.body.data, 'base64').length, 2);
        assert.equal(r.body.unreadableBytes, 2);
        await dc.customRequest('writeMemory', { memoryReference: 'vram', offset: 0x3FFF, data: 'qg==' });
        r = await dc.customRequest('readMemory', { memoryReference: 'vram:0x3FF0', count: 16 });
        assert.equal(Buffer.from(r.body.data, 'base64')[15], 0xAA);
    });

    it('disassembles with labels and source lines, before and after an address', T, async () => {
        await atDone();
        const r = await dc.customRequest('disassemble', {
            memoryReference: '0x8020', instructionOffset: -2, instructionCount: 5, resolveSymbols: true });
        const ins = r.body.instructions;
        assert.deepEqual(ins.map((i) => i.address), ['0x801A', '0x801D', '0x8020', '0x8023', '0x8024']);
        assert.match(ins[1].instruction, /^jsr\s+nested$/);
        assert.equal(ins[1].instructionBytes, '20 2C 80');
        assert.equal(ins[2].symbol, 'done');
        assert.equal(ins[2].line, line.done);
        assert.equal(ins[4].location.path, session.include);
        assert.equal(ins[4].line, line.addup);
    });
});

describe('exceptions', () => {
    const fault = cart('dap_fault');
    const faultArgs = { program: fault.program, boot: fault.boot, labels: fault.labels, listing: fault.listing };

    it('stop at a BRK, an unrecognised opcode and the CPU at $FFFF', T, async () => {
        const first = stopped('exception');
        await launch(dc, faultArgs, async () => {
            await dc.setExceptionBreakpointsRequest({ filters: ['brk', 'badop', 'ffff'] });
        });
        const stops = [];
        stops.push([(await first).body.text, (await topFrame(dc)).instructionPointerReference]);
        const info = await dc.customRequest('exceptionInfo', { threadId: 1 });
        assert.equal(info.body.exceptionId, 'brk');
        for (let i = 0; i < 2; i++) {
            const next = stopped('exception');
            await dc.continueRequest({ threadId: 1 });
            stops.push([(await next).body.text, (await topFrame(dc)).instructionPointerReference]);
        }
        assert.deepEqual(stops, [
            ['BRK at $8007', '0x8007'],
            ['unrecognised opcode $02 at $800B', '0x800B'],
            ['the CPU reached $FFFF', '0xFFFF'],
        ]);
    });

    it('run through them with the filters off', T, async () => {
        const hit = stopped('breakpoint');
        await launch(dc, faultArgs, async () => {
            await dc.setExceptionBreakpointsRequest({ filters: [] });
            await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'dojump' }] });
        });
        await hit;
        assert.equal((await registers(dc)).A, '$03 (3)');
    });
});
