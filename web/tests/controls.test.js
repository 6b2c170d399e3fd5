// The page's controls in a real browser: pause and resume, the pause while the tab is hidden,
// Reset, and the scale buttons.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { PNG } from 'pngjs';

import * as h from './harness.js';

const limit = { timeout: 120000 };
const { withPage } = h.useBrowser();

const frames = async (page) => (await h.state(page)).frames;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Tells the page its tab was hidden or shown again, as the browser does.
function setHidden(page, hidden) {
  return page.evaluate((v) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => v });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

// Each way of pausing: the machine makes no frame while paused, and afterwards runs on without
// making up (or dropping) the frames of the pause.
const pauses = [
  {
    what: 'the Pause button',
    pause: (page) => page.click('#pause'),
    resume: (page) => page.click('#pause'),
    label: 'Resume',
  },
  {
    what: 'a hidden tab',
    pause: (page) => setHidden(page, true),
    resume: (page) => setHidden(page, false),
    label: 'Pause',
  },
];
for (const p of pauses) {
  test(`${p.what} pauses the machine and it goes on afterwards`, limit, async () => {
    await withPage('', async (page) => {
      await h.waitFrames(page, 20);
      await p.pause(page);
      const at = await frames(page);
      assert.equal((await h.state(page)).paused, true);
      assert.equal(await page.$eval('#pause', (b) => b.innerText), p.label);
      assert.equal(await page.$eval('#overlay', (o) => !o.hidden && o.textContent), 'Paused');
      await sleep(500);
      assert.equal(await frames(page), at, 'no frame while paused');
      const dropped = (await h.state(page)).dropped;
      await page.evaluate(() => (window.kestrixPage.longestGap = 0));
      await p.resume(page);
      await h.waitFrames(page, at + 25);
      const s = await h.state(page);
      assert.equal(s.paused, false);
      // The 25 frames of the pause are neither made up nor dropped. A loaded machine may stall
      // the page for longer than the catch-up allows (100 ms without a callback): then it drops
      // frames of its own, a few, which is not the pause's doing.
      if (s.longestGap <= 100) assert.equal(s.dropped - dropped, 0, 'the pause is not a stall');
      else assert.ok(s.dropped - dropped < 25, `${s.dropped - dropped} frames dropped after a ${s.longestGap} ms stall`);
      assert.ok(s.frames < at + 40, `no catching up on the pause (${s.frames - at} frames)`);
      assert.equal(await page.$eval('#overlay', (o) => o.hidden), true);
    });
  });
}

test('Reset starts the cartridge again from power-on', limit, async () => {
  const title = h.headlessPicture(101);
  await withPage('', async (page) => {
    await h.waitFrames(page, 40);
    await page.keyboard.press('4'); // the bitmap page, drawn as one watches
    await h.more(page, 30);
    assert.ok(h.differences(await h.canvasPixels(page), title).count > 0, 'away from the title');
    await page.click('#reset');
    await h.more(page, 120);
    const diff = h.differences(await h.canvasPixels(page), title);
    assert.equal(diff.count, 0, `the title again (${diff.count} pixels differ in ${diff.box})`);
  });
});

test('the scale buttons size the screen in whole pixels per console pixel', limit, async () => {
  await withPage('', async (page) => {
    await page.setViewport({ width: 1300, height: 1100, deviceScaleFactor: 1 });
    const size = async (scale) => {
      await page.click(`[data-scale="${scale}"]`);
      return page.$eval('#screen', (c) => [c.getBoundingClientRect().width, c.getBoundingClientRect().height]);
    };
    assert.deepEqual(await size('1'), [512, 420]);
    assert.deepEqual(await size('2'), [1024, 840]);
    const [w, hgt] = await size('fit');
    assert.ok(w % 256 === 0 && hgt % 210 === 0 && w / 256 === hgt / 210, `fit is ${w} x ${hgt}`);
    assert.ok(w >= 512, 'fit fills the room it has');
    assert.equal(await page.$eval('[data-scale="fit"]', (b) => b.getAttribute('aria-checked')), 'true');
  });
});

test('Pause says so on the status line and leaves the controls beside it where they were', limit, async () => {
  await withPage('', async (page) => {
    await h.waitFrames(page, 10);
    const place = () => page.$eval('#demo', (b) => b.getBoundingClientRect().left);
    const status = () => page.$eval('#status', (s) => s.textContent);
    const before = await place();
    assert.equal(await status(), 'Playing the demo.');
    await page.click('#pause');
    assert.equal(await page.$eval('#pause', (b) => b.innerText), 'Resume');
    assert.equal(await status(), 'Paused: the demo.');
    assert.equal(await place(), before, 'Resume takes the room Pause took');
    await page.click('#pause');
    assert.equal(await page.$eval('#pause', (b) => b.innerText), 'Pause');
    assert.equal(await status(), 'Playing the demo.');
  });
});

// A window shorter or narrower than the chosen scale needs: the picture takes what fits and
// every control stays in view and clickable, also when the scale was remembered from a visit
// in a larger window.
const tight = [
  { what: '2x in a window 700 px high', viewport: { width: 1100, height: 700 }, scale: '2' },
  { what: '2x in a window 800 px wide', viewport: { width: 800, height: 1000 }, scale: '2' },
  { what: '1x in a window 640 x 480', viewport: { width: 640, height: 480 }, scale: '1' },
];
for (const t of tight) {
  test(`a remembered ${t.what} fits the picture in the window and leaves the controls free`, limit, async () => {
    const beforeLoad = (page) => page.evaluateOnNewDocument((s) => localStorage.setItem('kestrix-scale', s), t.scale);
    await withPage(
      '',
      async (page) => {
        await h.waitFrames(page, 5);
        const r = await page.$eval('#screen', (c) => c.getBoundingClientRect().toJSON());
        assert.ok(r.top >= 0 && r.bottom <= t.viewport.height, `the picture's rows ${r.top}..${r.bottom} are in the window`);
        assert.ok(r.left >= 0 && r.right <= t.viewport.width, `the picture's columns ${r.left}..${r.right} are in the window`);
        assert.equal(r.width / 256, r.height / 210, 'square console pixels');
        assert.equal(await page.$eval(`[data-scale="${t.scale}"]`, (b) => b.getAttribute('aria-checked')), 'true');
        const covered = await page.evaluate(() =>
          Array.from(document.querySelectorAll('.toolbar :is(button, select, input[type="range"], label:not(.visually-hidden))'))
            .filter((b) => {
              const r = b.getBoundingClientRect();
              const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
              return !(at && b.contains(at));
            })
            .map((b) => b.textContent || b.getAttribute('aria-label')),
        );
        assert.deepEqual(covered, [], 'controls hidden under something else');
      },
      { viewport: t.viewport, beforeLoad },
    );
  });
}

// At a fractional ratio of device pixels to CSS pixels (a display scaled to 125 % or 150 %) the
// picture starts on a whole device pixel and each console pixel is the same whole number of
// them: the screenshot, in device pixels, is the picture scaled up exactly, with no console
// pixel a device pixel wider or narrower than the others.
for (const ratio of [1.25, 1.5, 1.75]) {
  test(`at ${ratio} device pixels per CSS pixel the picture sits on whole device pixels and stays sharp`, limit, async () => {
    const server = await h.serve();
    const browser = await h.launch([`--force-device-scale-factor=${ratio}`], { defaultViewport: null });
    try {
      const page = await h.openPage(browser, server.url, '?frames=101', { viewport: null });
      await page.waitForFunction(() => window.kestrixPage.paused, { timeout: 30000 });
      assert.equal(await page.evaluate(() => devicePixelRatio), ratio);
      const r = await page.$eval('#screen', (c) => c.getBoundingClientRect().toJSON());
      for (const k of ['left', 'top', 'width', 'height']) {
        const device = r[k] * ratio;
        assert.ok(Math.abs(device - Math.round(device)) < 0.02, `${k} is ${device} device pixels`);
      }
      const k = Math.round((r.width * ratio) / 256); // device pixels per console pixel
      assert.equal(k * 256, Math.round(r.width * ratio));
      const shot = PNG.sync.read(await page.screenshot());
      const picture = await h.canvasPixels(page);
      const x0 = Math.round(r.left * ratio);
      const y0 = Math.round(r.top * ratio);
      let wrong = 0;
      for (let y = 0; y < 210 * k; y++) {
        for (let x = 0; x < 256 * k; x++) {
          const i = ((y0 + y) * shot.width + x0 + x) * 4;
          const j = (Math.floor(y / k) * 2 * h.WIDTH + Math.floor(x / k) * 2) * 4;
          if (shot.data[i] !== picture[j] || shot.data[i + 1] !== picture[j + 1] || shot.data[i + 2] !== picture[j + 2]) wrong++;
        }
      }
      assert.equal(wrong, 0, `${wrong} device pixels are not the console pixel scaled ${k} times`);
      assert.deepEqual(page.errors, []);
    } finally {
      await browser.close();
      await server.close();
    }
  });
}

// Tab and Shift+Tab: from the top of the page Tab visits every control and then the picture;
// there Tab is the console's (a fire button) and Shift+Tab leaves it, back to the controls.
test('every control is reachable by keyboard; Tab is the console key only on the focused picture', limit, async () => {
  await withPage('?test', async (page) => {
    await h.waitFrames(page, 5);
    const focused = () =>
      page.evaluate(() => {
        const e = document.activeElement;
        return e === document.body ? 'body' : e.id || e.getAttribute('aria-label') || e.textContent;
      });
    const visited = [];
    for (let i = 0; i < 20; i++) {
      await page.keyboard.press('Tab');
      const f = await focused();
      visited.push(f);
      if (f === 'screen') break;
    }
    assert.equal(visited.at(-1), 'screen', `Tab reached the picture: ${visited.join(', ')}`);
    for (const name of ['cartridge', 'reset', 'pause', 'demo', '1×', '2×', 'Fit', 'fullscreen']) {
      assert.ok(visited.includes(name), `Tab visits ${name}: ${visited.join(', ')}`);
    }
    const ring = await page.$eval('#screen', (c) => getComputedStyle(c).outlineStyle);
    assert.notEqual(ring, 'none', 'the focused picture shows a ring');

    // On the picture, Tab reaches the console (the right controller's fire: row 11 bit 7).
    await page.keyboard.down('Tab');
    await h.more(page, 3);
    assert.equal(await focused(), 'screen', 'Tab stays on the picture');
    assert.equal(await page.evaluate(() => window.kestrixPage.keyRow(11)), 0x7f, 'the console holds its fire button');
    await page.keyboard.up('Tab');
    await h.more(page, 3);
    assert.equal(await page.evaluate(() => window.kestrixPage.keyRow(11)), 0xff);

    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.notEqual(await focused(), 'screen', 'Shift+Tab leaves the picture');
    assert.equal(await page.$eval('#screen', (c) => getComputedStyle(c).outlineStyle), 'none', 'no ring without focus');

    // A click focuses the picture and shows the ring too.
    await page.click('#screen');
    assert.equal(await focused(), 'screen');
    assert.notEqual(await page.$eval('#screen', (c) => getComputedStyle(c).outlineStyle), 'none');
  });
});

test('a first visit shows a hint over the picture until it is closed, also on later visits', limit, async () => {
  await withPage('', async (page) => {
    const hint = () => page.$eval('#hint', (e) => (e.hidden ? null : e.textContent.trim()));
    await page.evaluate(() => localStorage.removeItem('kestrix-hint-closed'));
    await page.reload();
    await page.waitForFunction(() => window.kestrixPage?.ready, { timeout: 30000 });
    assert.match(await hint(), /^Click the picture; arrows move, Space fires, Return changes page\./);
    await (await h.control(page, 'Close the hint')).click();
    assert.equal(await hint(), null);
    await page.reload();
    await page.waitForFunction(() => window.kestrixPage?.ready, { timeout: 30000 });
    assert.equal(await hint(), null, 'closed for good');
  });
});
