// scripts/web as a user runs it: it serves the built page on the port it names, says plainly
// when that port is taken (and which variable picks another), and refuses a port that is not
// one, each without a traceback.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';

import * as h from './harness.js';

const limit = { timeout: 180000 };
const script = path.join(h.sourceDir, 'scripts', 'web');

// Runs scripts/web with the given port setting until it prints the line that `until` matches
// (then stops it) or ends; resolves to { code, out, err }.
function runWeb(port, until) {
  return new Promise((resolve, reject) => {
    const child = spawn(script, [], {
      env: { ...process.env, KESTRIX_WEB_PORT: port },
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    let out = '';
    let err = '';
    let done = false;
    const finish = (code) => {
      if (done) return;
      done = true;
      resolve({ code, out, err });
    };
    child.stdout.on('data', async (d) => {
      out += d;
      if (until && until.test(out)) {
        const result = { code: null, out, err };
        try {
          result.page = await get(`http://127.0.0.1:${port}/`);
        } catch (e) {
          result.page = e.message;
        }
        process.kill(-child.pid, 'SIGINT');
        done = true;
        child.on('close', () => resolve(result));
      }
    });
    child.stderr.on('data', (d) => (err += d));
    child.on('error', reject);
    child.on('close', finish);
  });
}

function get(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => resolve(body));
    }).on('error', reject);
  });
}

// A port that nothing listens on: one the system picked, let go again.
function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

test('scripts/web serves the page on the port KESTRIX_WEB_PORT names', limit, async () => {
  const port = await freePort();
  const r = await runWeb(String(port), /Kestrix is at/);
  assert.match(r.out, new RegExp(`Kestrix is at http://127\\.0\\.0\\.1:${port}/ \\(Ctrl\\+C stops the server\\)`));
  assert.match(r.page, /<title>Kestrix/);
  assert.doesNotMatch(r.err, /Traceback/);
});

test('scripts/web on a port in use says so and names KESTRIX_WEB_PORT', limit, async () => {
  const taken = net.createServer();
  await new Promise((resolve) => taken.listen(0, '127.0.0.1', resolve));
  const port = taken.address().port;
  try {
    const r = await runWeb(String(port));
    assert.equal(r.code, 1);
    assert.match(r.err, new RegExp(`port ${port} is in use on 127\\.0\\.0\\.1`));
    assert.match(r.err, /KESTRIX_WEB_PORT picks another/);
    assert.doesNotMatch(r.err, /Traceback/);
    assert.doesNotMatch(r.out, /Kestrix is at/, 'no address is given for a server that is not there');
  } finally {
    taken.close();
  }
});

// Settings that are not a port, refused before anything is built.
for (const port of ['abc', '0', '65536', '80a', '-1', '123456']) {
  test(`scripts/web refuses KESTRIX_WEB_PORT='${port}'`, limit, async () => {
    const r = await runWeb(port);
    assert.equal(r.code, 2);
    assert.equal(r.err, `scripts/web: KESTRIX_WEB_PORT is '${port}', not a port number from 1 to 65535\n`);
    assert.equal(r.out, '');
  });
}
