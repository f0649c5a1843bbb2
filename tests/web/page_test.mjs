// The page in headless Chromium: served from build-web/page/ on 127.0.0.1, it must
// show the picture and the band at the 4:3 shape with sharp pixels, keep moving
// at the display's pace, end on a key that counts (and only on one), show the
// closing lines on the 80 x 25 text screen, report a run-time error, keep frames
// as downloads, and stay within its download budget; and as one file opened from
// the disk, play and keep frames the same. Run by run.sh, which builds the page
// first.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {execFileSync} from 'node:child_process';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const pageDir = process.env.ZG_WEB_PAGE_DIR || path.resolve(here, '../../build-web/page');
// The page as one file, beside the served folder.
const oneFile = process.env.ZG_WEB_ONE_FILE || path.join(path.dirname(pageDir), 'zeltogram.html');
const ONE_FILE_BUDGET = 300 * 1000;
const chromiumPath = process.env.ZG_CHROMIUM || '/usr/bin/chromium';
// The native headless host, whose shots the page's kept frames must equal.
const capturePath = process.env.ZG_CAPTURE || path.resolve(here, '../../build/bin/zeltogram-capture');

const FRAME_W = 320;
const FRAME_H = 200;
const BAND_TOP = 25;
const BAND_BOTTOM = 56;
const VGA_HZ = 25175000 / (800 * 449);
const DOWNLOAD_BUDGET = 320 * 1000;
const CLOSING_LINES = ['This intro was released on 25th October of 1993.',
                       'ZELTOGRAM, your look at the future!'];

// The DAC's 6-bit levels as the hosts show them: the top bits repeated below.
const expand = (level) => (level << 2) | (level >> 4);
// DAC register 0 of the picture, the band's ground.
const BAND_RGB = [3, 3, 14].map(expand);

const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
               '.webmanifest': 'application/manifest+json', '.png': 'image/png'};
let server;
let origin;
let served;  // path to bytes, since the last clear
let browser;

// The page's folder on a port of its own, as a plain web server serves it: each
// file with its time, to be asked again (304 when unchanged) rather than sent
// again. served counts the bytes each path cost.
async function servePage() {
  const served = new Map();
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://page').pathname;
    const file = path.join(pageDir, path.normalize(name === '/' ? '/index.html' : name));
    fs.stat(file, (error, stat) => {
      if (error || !stat.isFile() || !file.startsWith(pageDir)) {
        response.writeHead(404);
        response.end();
        return;
      }
      const modified = new Date(Math.floor(stat.mtimeMs / 1000) * 1000);
      const headers = {'Last-Modified': modified.toUTCString(), 'Cache-Control': 'no-cache'};
      const since = Date.parse(request.headers['if-modified-since'] || '');
      if (since >= modified.getTime()) {
        response.writeHead(304, headers);
        response.end();
        return;
      }
      const data = fs.readFileSync(file);
      served.set(name, (served.get(name) || 0) + data.length);
      response.writeHead(200, {...headers, 'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
      response.end(data);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {server, served, origin: `http://127.0.0.1:${server.address().port}`};
}

before(async () => {
  assert.ok(fs.existsSync(path.join(pageDir, 'index.html')), `no page in ${pageDir}: run ./web.sh`);
  ({server, served, origin} = await servePage());
  // Playwright starts from a fresh profile and adds --no-sandbox itself (needed as root).
  browser = await chromium.launch({
    executablePath: chromiumPath,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
});

async function openPage({query = '', viewport = {width: 1000, height: 700}, frames = 1, displayHz = 0,
                         hasTouch = false, url = `${origin}/index.html`, init = null, initArg = null} = {}) {
  const page = await browser.newPage({viewport, hasTouch});
  // What the browser has or lacks, changed before the page's own script runs.
  if (init !== null) await page.addInitScript(init, initArg);
  if (displayHz > 0) {
    // A display of another rate: animation frames from a timer, on a fixed grid so
    // the rate does not drift.
    await page.addInitScript((hz) => {
      const period = 1000 / hz;
      let due = performance.now() + period;
      let waiting = [];
      const tick = () => {
        // Timers may fire a little early or late; a refresh happens only on the grid
        // and carries the grid's time, as a display's vertical sync would.
        if (performance.now() >= due - 0.5) {
          const callbacks = waiting;
          waiting = [];
          for (const callback of callbacks) callback(due);
          due += period;
          while (due < performance.now()) due += period;
        }
        setTimeout(tick, Math.max(0, due - performance.now()));
      };
      setTimeout(tick, period);
      window.requestAnimationFrame = (callback) => waiting.push(callback);
    }, displayHz);
  }
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.errors = errors;
  page.warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'warning') page.warnings.push(message.text());
  });
  await page.goto(`${url}${query}`);
  if (frames > 0) await waitForFrame(page, frames);
  return page;
}

const status = (page) => page.evaluate(() => ({...window.zeltogram}));

async function waitForFrame(page, frame) {
  await page.waitForFunction((n) => window.zeltogram && window.zeltogram.frames >= n, frame, {timeout: 20000});
}

async function waitForEnd(page) {
  await page.waitForFunction(() => window.zeltogram && window.zeltogram.ended, null, {timeout: 20000});
}

// Holds the page's animation frames back, so the loop stops at its next frame point
// with its last frame on the canvas; thaw lets it go on.
async function freeze(page) {
  await page.evaluate(() => {
    window.zgHeldFrames = [];
    window.zgRequestFrame = window.requestAnimationFrame;
    window.requestAnimationFrame = (callback) => window.zgHeldFrames.push(callback);
  });
  await page.waitForFunction(() => window.zgHeldFrames.length > 0);
}

async function thaw(page) {
  await page.evaluate(() => {
    window.requestAnimationFrame = window.zgRequestFrame;
    for (const callback of window.zgHeldFrames) window.requestAnimationFrame(callback);
  });
}

const canvasBox = (page) => page.evaluate(() => {
  const box = document.getElementById('frame').getBoundingClientRect();
  return {x: box.x, y: box.y, w: box.width, h: box.height};
});

// The canvas's pixels at the given frame points, [r, g, b] each.
const canvasPixels = (page, points) => page.evaluate((points) => {
  const data = document.getElementById('frame').getContext('2d').getImageData(0, 0, 320, 200).data;
  return points.map(([x, y]) => Array.from(data.slice((y * 320 + x) * 4, (y * 320 + x) * 4 + 3)));
}, points);

// A digest of the whole canvas (FNV-1a), to tell two frames apart.
const canvasDigest = (page) => page.evaluate(() => {
  const data = document.getElementById('frame').getContext('2d').getImageData(0, 0, 320, 200).data;
  let hash = 0x811C9DC5;
  for (let i = 0; i < data.length; ++i) hash = Math.imul(hash ^ data[i], 0x01000193);
  return hash >>> 0;
});

// The screenshot's pixels at the given points, [r, g, b] each, decoded by the
// browser itself in a page of its own.
async function screenshotPixels(page, points) {
  const png = (await page.screenshot()).toString('base64');
  const decoder = await browser.newPage();
  try {
    return await decoder.evaluate(async ({png, points}) => {
      const image = new Image();
      image.src = `data:image/png;base64,${png}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const data = context.getImageData(0, 0, image.width, image.height).data;
      return points.map(([x, y]) => Array.from(data.slice((y * image.width + x) * 4, (y * image.width + x) * 4 + 3)));
    }, {png, points});
  } finally {
    await decoder.close();
  }
}

// Where frame pixel (x, y) shows: the middle of its cell in the displayed box.
const shownAt = (box, x, y) => [Math.floor(box.x + (x + 0.5) * box.w / FRAME_W),
                                Math.floor(box.y + (y + 0.5) * box.h / FRAME_H)];

describe('the picture', () => {
  const viewports = [
    {name: 'a wide window: bars left and right', width: 1000, height: 700},
    {name: 'a tall window: bars above and below', width: 640, height: 900},
  ];
  for (const viewport of viewports) {
    test(`fills the largest 4:3 box in ${viewport.name}, pixel for pixel`, async () => {
      const page = await openPage({viewport, frames: 20});
      try {
        await freeze(page);
        const box = await canvasBox(page);
        // The line of help under the box takes its height from the window.
        const hint = await page.evaluate(() => document.getElementById('hint').getBoundingClientRect().height);
        assert.ok(hint > 0 && hint < 50, `line of help ${hint} px high`);
        const room = {width: viewport.width, height: viewport.height - hint};
        assert.ok(Math.abs(box.w / box.h / (4 / 3) - 1) < 0.01, `box ${box.w} x ${box.h} is not 4:3`);
        assert.ok(Math.abs(box.w - room.width) <= 1 || Math.abs(box.h - room.height) <= 1,
                  `box ${box.w} x ${box.h} does not fill ${room.width} x ${room.height}`);
        assert.ok(Math.abs(box.x - (room.width - box.w) / 2) <= 1, 'box not centred across');
        assert.ok(Math.abs(box.y - (room.height - box.h) / 2) <= 1, 'box not centred down');

        const samples = [];
        for (let y = 1; y < FRAME_H; y += 3) {
          for (let x = 2; x < FRAME_W; x += 7) samples.push([x, y]);
        }
        const shown = await screenshotPixels(page, samples.map(([x, y]) => shownAt(box, x, y)));
        const pixels = await canvasPixels(page, samples);
        const colour = samples.map((sample, i) => pixels[i].join());
        // Each frame pixel shows unblended in the middle of its cell: the CSS scaling
        // takes the nearest pixel, however uneven the factor.
        const wrong = samples.filter((sample, i) => shown[i].join() !== colour[i]);
        assert.deepEqual(wrong.slice(0, 5), [], `${wrong.length} of ${samples.length} cells differ from the canvas`);

        // The band, rows 25 to 56, is its ground colour where no letter has come yet
        // (they enter from the right); the picture around it is anything but.
        const inBand = ([x, y]) => y >= BAND_TOP && y <= BAND_BOTTOM && x < 160;
        const band = samples.flatMap((sample, i) => (inBand(sample) ? [i] : []));
        assert.ok(band.length > 50);
        assert.deepEqual(band.filter((i) => colour[i] !== BAND_RGB.join()).map((i) => samples[i]), [],
                         `band cells not ${BAND_RGB}`);
        const picture = samples.flatMap(([, y], i) => (y > BAND_BOTTOM + 3 ? [i] : []));
        const pictureColours = new Set(picture.map((i) => colour[i]));
        const asBand = picture.filter((i) => colour[i] === BAND_RGB.join());
        assert.ok(pictureColours.size >= 16, `only ${pictureColours.size} colours below the band`);
        assert.ok(asBand.length < picture.length / 10, `${asBand.length} of ${picture.length} cells look like the band`);

        // The bars around the box are black.
        const bars = box.x >= 4
          ? [[1, 10], [1, viewport.height - 10], [viewport.width - 2, viewport.height / 2]]
          : [[10, 1], [viewport.width / 2, viewport.height - 2], [viewport.width - 10, 1]];
        for (const rgb of await screenshotPixels(page, bars.map(([x, y]) => [Math.floor(x), Math.floor(y)]))) {
          assert.deepEqual(rgb, [0, 0, 0]);
        }
        await thaw(page);
        await waitForFrame(page, (await status(page)).frames + 2);
        assert.deepEqual(page.errors, []);
      } finally {
        await page.close();
      }
    });
  }

  test('moves on every frame, one frame per refresh of a 60 to 105 Hz display', async () => {
    const page = await openPage({frames: 20});
    try {
      const before = await canvasDigest(page);
      const first = await status(page);
      const start = Date.now();
      await page.waitForTimeout(1500);
      const later = await status(page);
      const seconds = (Date.now() - start) / 1000;
      assert.ok(later.frames > first.frames);
      assert.notEqual(await canvasDigest(page), before, 'the canvas did not change');
      // The palette run cycles every frame, so even two frames apart the canvas differs.
      assert.ok(later.refreshHz > 0, 'the refresh rate was never measured');
      const perSecond = (later.frames - first.frames) / seconds;
      const expected = later.refreshesPerFrame > 0 ? later.refreshHz / later.refreshesPerFrame : VGA_HZ;
      assert.ok(perSecond > expected * 0.5 && perSecond < expected * 1.3,
                `${perSecond.toFixed(1)} frames a second at ${later.refreshHz.toFixed(1)} Hz ` +
                `(${later.refreshesPerFrame} refreshes a frame)`);
      if (later.refreshHz >= 59 && later.refreshHz <= 105) assert.equal(later.refreshesPerFrame, 1);
    } finally {
      await page.close();
    }
  });

  // The rule for other displays: one frame a refresh up to 105 Hz, whole numbers of
  // refreshes above, the VGA's clock below 59 Hz.
  const displays = [
    {hz: 50, refreshesPerFrame: 0, framesPerSecond: VGA_HZ},
    {hz: 75, refreshesPerFrame: 1, framesPerSecond: 75},
    {hz: 144, refreshesPerFrame: 2, framesPerSecond: 72},
  ];
  for (const display of displays) {
    test(`on a ${display.hz} Hz display, shows ${display.framesPerSecond.toFixed(1)} frames a second`, async () => {
      const page = await openPage({displayHz: display.hz, frames: 40});
      try {
        const first = await status(page);
        const start = Date.now();
        await page.waitForTimeout(2000);
        const later = await status(page);
        const perSecond = (later.frames - first.frames) / ((Date.now() - start) / 1000);
        assert.ok(Math.abs(later.refreshHz / display.hz - 1) < 0.05, `measured ${later.refreshHz.toFixed(1)} Hz`);
        assert.equal(later.refreshesPerFrame, display.refreshesPerFrame);
        assert.ok(Math.abs(perSecond / display.framesPerSecond - 1) < 0.15, `${perSecond.toFixed(1)} frames a second`);
        assert.deepEqual(page.errors, []);
      } finally {
        await page.close();
      }
    });
  }

  test('unpaced, runs as fast as it can draw', async () => {
    const page = await openPage({query: '?unpaced=1', frames: 20});
    try {
      const first = await status(page);
      const start = Date.now();
      await page.waitForTimeout(1000);
      const later = await status(page);
      const perSecond = (later.frames - first.frames) / ((Date.now() - start) / 1000);
      assert.ok(perSecond > 4 * VGA_HZ, `only ${perSecond.toFixed(0)} frames a second`);
      // The loop's own rate, its waits for the browser left out, counts from the
      // first frame; on a busy machine it need not match the last second's.
      assert.ok(later.loopFps > 4 * VGA_HZ, `the loop says ${later.loopFps.toFixed(0)} frames a second`);
    } finally {
      await page.close();
    }
  });
});

// The address's options: ?scale=sharp|whole, ?look=sharp|crt, ?pace=smooth|exact.
describe('the options', () => {
  // The room above the line of help (2rem, 32 px) to the whole block it takes.
  const wholeCases = [
    {viewport: {width: 1000, height: 700}, block: [3, 3]},   // 1000 x 668: 3 x 4 does not fit
    {viewport: {width: 1280, height: 1032}, block: [4, 5]},  // 1280 x 1000
  ];
  for (const {viewport, block} of wholeCases) {
    test(`?scale=whole at ${viewport.width} x ${viewport.height} makes every pixel a ${block[0]} x ${block[1]} block`,
         async () => {
      const page = await openPage({query: '?scale=whole', viewport, frames: 20});
      try {
        await freeze(page);
        assert.deepEqual((await status(page)).block, block);
        const box = await canvasBox(page);
        assert.equal(box.w, 320 * block[0]);
        assert.equal(box.h, 200 * block[1]);
        assert.ok(Math.abs(box.x - (viewport.width - box.w) / 2) <= 1, 'box not centred across');
        const samples = [];
        for (let y = 1; y < FRAME_H; y += 9) {
          for (let x = 3; x < FRAME_W; x += 17) samples.push([x, y]);
        }
        const points = [];
        for (const [x, y] of samples) {
          for (let dy = 0; dy < block[1]; ++dy) {
            for (let dx = 0; dx < block[0]; ++dx) {
              points.push([Math.round(box.x) + x * block[0] + dx, Math.round(box.y) + y * block[1] + dy]);
            }
          }
        }
        const shown = await screenshotPixels(page, points);
        const pixels = await canvasPixels(page, samples);
        const size = block[0] * block[1];
        const wrong = samples.filter((sample, i) =>
          shown.slice(i * size, (i + 1) * size).some((rgb) => rgb.join() !== pixels[i].join()));
        assert.deepEqual(wrong.slice(0, 5), [], `${wrong.length} of ${samples.length} blocks not whole`);
        await thaw(page);
        assert.deepEqual(page.errors, []);
      } finally {
        await page.close();
      }
    });
  }

  // 800 x 600 at the top of a 1000 x 632 window: three rows a line, each screen row
  // of the band's ground its colour scaled to the module's level for that row, full
  // at most; the line's middle row darker, its rows as bright on average as sharp.
  test('?look=crt scales each row of the picture to its level of the beam', async () => {
    const page = await openPage({query: '?look=crt', viewport: {width: 1000, height: 632}, frames: 20});
    try {
      await freeze(page);
      const box = await canvasBox(page);
      assert.deepEqual([box.x, box.y, box.w, box.h], [100, 0, 800, 600]);
      assert.equal((await status(page)).beamShown, true);
      const levels = await page.evaluate(() => Array.from({length: 600}, (_, j) => Module._PageBeamLevel(600, j)));
      const rows = [];
      for (let j = BAND_TOP * 3; j < (BAND_BOTTOM + 1) * 3; ++j) rows.push(j);
      const shown = await screenshotPixels(page, rows.map((j) => [box.x + 40, j]));
      const want = (c, level) => Math.min(255, Math.floor(c * level / 256));
      const off = rows.filter((j, i) => BAND_RGB.some((c, k) => Math.abs(shown[i][k] - want(c, levels[j])) > 2));
      assert.deepEqual(off.slice(0, 5), [], `${off.length} of ${rows.length} rows not at their level`);
      assert.ok(levels[1] < levels[0] * 0.8 && levels[1] < levels[2] * 0.8, `no dark gap in a line: ${levels.slice(0, 3)}`);
      assert.ok(Math.abs(levels.reduce((a, b) => a + b, 0) / 600 - 256) < 1, 'not as bright as sharp on average');
      await thaw(page);
    } finally {
      await page.close();
    }
  });

  test('?look=crt in a box too low for the beam draws sharp and says so', async () => {
    const page = await openPage({query: '?look=crt', viewport: {width: 640, height: 480}, frames: 20});
    try {
      await freeze(page);
      assert.equal((await status(page)).beamShown, false);
      assert.equal(page.warnings.filter((w) => w.startsWith('zeltogram: the crt look needs 600 screen rows')).length, 1,
                   page.warnings.join('\n'));
      const box = await canvasBox(page);
      const samples = [[10, 30], [100, 40], [200, 150]];
      const shown = await screenshotPixels(page, samples.map(([x, y]) => shownAt(box, x, y)));
      assert.deepEqual(shown, await canvasPixels(page, samples));
      await thaw(page);
    } finally {
      await page.close();
    }
  });

  // smooth: one frame a refresh from 59 to 105 Hz; exact: the VGA's 70.086 Hz on any.
  const paces = [
    {query: '', hz: 100, framesPerSecond: 100},
    {query: '?pace=exact', hz: 100, framesPerSecond: VGA_HZ},
    {query: '?pace=exact', hz: 60, framesPerSecond: VGA_HZ},
  ];
  for (const pace of paces) {
    test(`${pace.query || 'smooth'} on a ${pace.hz} Hz display shows ${pace.framesPerSecond.toFixed(1)} frames a second`,
         async () => {
      const page = await openPage({query: pace.query, displayHz: pace.hz, frames: 40});
      try {
        const first = await status(page);
        const start = Date.now();
        await page.waitForTimeout(2000);
        const later = await status(page);
        const perSecond = (later.frames - first.frames) / ((Date.now() - start) / 1000);
        assert.ok(Math.abs(perSecond / pace.framesPerSecond - 1) < 0.15, `${perSecond.toFixed(1)} frames a second`);
        assert.deepEqual(page.errors, []);
      } finally {
        await page.close();
      }
    });
  }

  test('a value it does not know is said on the console and the default taken', async () => {
    const page = await openPage({query: '?scale=huge&look=glow&pace=fast', frames: 5});
    try {
      assert.deepEqual(page.warnings.filter((w) => w.startsWith('zeltogram: ?')).sort(), [
        "zeltogram: ?look takes sharp or crt, not 'glow'",
        "zeltogram: ?pace takes smooth or exact, not 'fast'",
        "zeltogram: ?scale takes sharp or whole, not 'huge'",
      ]);
      const now = await status(page);
      assert.equal(now.scale, 'sharp');
      assert.equal(now.look, 'sharp');
    } finally {
      await page.close();
    }
  });
});

describe('the keys', () => {
  // The text screen's 80 x 25 cells over the box, and whether any of the given
  // cells holds a lit (light grey) pixel, judged from its middle row of pixels.
  async function litCells(page, cells) {
    const box = await page.evaluate(() => {
      const b = document.getElementById('screen').getBoundingClientRect();
      return {x: b.x, y: b.y, w: b.width, h: b.height};
    });
    const points = [];
    const owners = [];
    cells.forEach(([column, row], index) => {
      const y = Math.floor(box.y + (row + 0.5) * box.h / 25);
      const left = box.x + column * box.w / 80;
      for (let x = Math.ceil(left); x < left + box.w / 80 - 0.5; ++x) {
        points.push([x, y]);
        owners.push(index);
      }
    });
    const lit = cells.map(() => false);
    const shown = await screenshotPixels(page, points);
    shown.forEach(([r, g, b], i) => {
      if (r > 96 && Math.abs(r - g) < 8 && Math.abs(g - b) < 8) lit[owners[i]] = true;
    });
    return lit;
  }

  test('a key ends the intro; the text screen shows the two closing lines', async () => {
    const page = await openPage({frames: 10});
    try {
      await page.keyboard.press('Space');
      await waitForEnd(page);
      const end = await status(page);
      assert.equal(end.exitCode, 0);
      assert.equal(end.mode, 3);
      const rows = await page.evaluate(() => document.getElementById('text-screen').textContent.split('\n'));
      assert.deepEqual(rows, [...CLOSING_LINES, ...Array(23).fill('')]);
      assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('frame')).display), 'none');
      // The line under the picture no longer offers a key to end it.
      assert.equal(await page.evaluate(() => document.querySelector('#hint span').textContent),
                   'The intro has ended; reload to play it again.');

      // The text lies on the 80 x 25 grid of the 4:3 box: each line lights the cells
      // of its letters and nothing beyond, and the rows below stay dark.
      const screenBox = await page.evaluate(() => {
        const s = document.getElementById('screen').getBoundingClientRect();
        const t = document.getElementById('text-screen').getBoundingClientRect();
        return {screen: [s.width, s.height], text: [t.width, t.height]};
      });
      assert.ok(Math.abs(screenBox.screen[0] / screenBox.screen[1] / (4 / 3) - 1) < 0.01);
      assert.ok(Math.abs(screenBox.text[0] - screenBox.screen[0]) <= 1, 'text screen not as wide as the box');
      assert.ok(Math.abs(screenBox.text[1] - screenBox.screen[1]) <= 1, 'text screen not as tall as the box');
      const cells = [];
      CLOSING_LINES.forEach((line, row) => {
        for (let column = 0; column < 80; ++column) cells.push([column, row]);
      });
      for (const row of [2, 12, 24]) cells.push([0, row], [40, row], [79, row]);
      const lit = await litCells(page, cells);
      CLOSING_LINES.forEach((line, row) => {
        const litColumns = [];
        for (let column = 0; column < 80; ++column) if (lit[row * 80 + column]) litColumns.push(column);
        const letters = [...line].flatMap((c, column) => (c === ' ' || c === '.' || c === ',' ? [] : [column]));
        assert.ok(letters.every((column) => litColumns.includes(column)),
                  `row ${row}: letters at ${letters} but lit ${litColumns}`);
        assert.ok(litColumns.every((column) => column < line.length), `row ${row}: lit beyond the line: ${litColumns}`);
      });
      assert.deepEqual(lit.slice(160), Array(9).fill(false), 'rows below the closing lines are lit');

      // What shows is the module's picture of the text screen, the VGA's font and
      // its cursor at the box's device pixels, with nothing of the page's own text
      // over it: the screenshot is that picture pixel for pixel.
      const picture = await page.evaluate(() => {
        const c = document.getElementById('text-picture');
        const s = document.getElementById('screen').getBoundingClientRect();
        const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const grey = [];
        for (let i = 0; i < data.length; i += 4) grey.push(data[i]);
        return {w: c.width, h: c.height, x: s.x, y: s.y, grey};
      });
      assert.deepEqual([picture.w, picture.h], [Math.round(screenBox.screen[0]), Math.round(screenBox.screen[1])]);
      const rowsShown = Math.ceil(picture.h * 3 / 25);
      const points = [];
      for (let y = 0; y < rowsShown; ++y) {
        for (let x = 0; x < picture.w; ++x) points.push([Math.round(picture.x) + x, Math.round(picture.y) + y]);
      }
      const shown = await screenshotPixels(page, points);
      const off = points.filter((point, i) => shown[i].some((c) => Math.abs(c - picture.grey[i]) > 1));
      assert.deepEqual(off.slice(0, 5), [], `${off.length} of ${points.length} pixels are not the text picture`);
      // The underline cursor on the row after the lines, in the first column: the
      // cell's scan lines 13 and 14 lit, the rest of it dark.
      const cellW = picture.w / 80;
      const cellH = picture.h / 25;
      const scanLine = (line) => Math.floor(2 * cellH + (line + 0.5) * cellH / 16);
      const column = (y) => Array.from({length: Math.floor(cellW) - 1}, (_, x) => picture.grey[y * picture.w + x + 1]);
      for (const line of [13, 14]) assert.ok(column(scanLine(line)).every((g) => g > 96), `cursor line ${line} not lit`);
      for (const line of [0, 4, 8, 11]) assert.ok(column(scanLine(line)).every((g) => g === 0), `cursor cell lit at ${line}`);
      // Nothing to keep any more: the Keep button is gone, Full screen stays.
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#hint button')]
        .filter((b) => b.offsetParent !== null).map((b) => b.id)), ['full-screen']);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });

  // How each key reaches the intro: through KeyboardEvent.code, its HID usage, the
  // set 1 table and the intro's keyboard handler, which ignores some keys.
  const cases = [
    {key: 'KeyA', hold: false, ends: true},
    {key: 'Enter', hold: false, ends: true},
    {key: 'ArrowUp', hold: false, ends: true},
    {key: 'ShiftLeft', hold: true, ends: true},
    {key: 'CapsLock', hold: false, ends: false},
    {key: 'F12', hold: false, ends: false},
  ];
  for (const {key, hold, ends} of cases) {
    test(`${hold ? 'holding' : 'tapping'} ${key} ${ends ? 'ends' : 'does not end'} the intro`, async () => {
      const page = await openPage({frames: 10});
      try {
        if (hold) {
          await page.keyboard.down(key);
        } else {
          await page.keyboard.press(key);
        }
        if (ends) {
          await waitForEnd(page);
          assert.equal((await status(page)).exitCode, 0);
        } else {
          await waitForFrame(page, (await status(page)).frames + 30);
          const later = await status(page);
          assert.equal(later.ended, false);
          assert.equal(later.mode, 0x13);
        }
        assert.deepEqual(page.errors, []);
      } finally {
        await page.close();
      }
    });
  }
});

describe('without a keyboard', () => {
  for (const how of ['tap', 'click']) {
    test(`a ${how} on the picture ends the intro`, async () => {
      const page = await openPage({frames: 10, hasTouch: how === 'tap', viewport: {width: 390, height: 700}});
      try {
        if (how === 'tap') {
          await page.tap('#frame');
        } else {
          await page.click('#frame');
        }
        await waitForEnd(page);
        const end = await status(page);
        assert.equal(end.exitCode, 0);
        const rows = await page.evaluate(() => document.getElementById('text-screen').textContent.split('\n'));
        assert.deepEqual(rows.slice(0, 2), CLOSING_LINES);
        assert.deepEqual(page.errors, []);
      } finally {
        await page.close();
      }
    });
  }

  test('the page says how to end it, and its button shows the picture full screen at 4:3', async () => {
    const page = await openPage({frames: 10, viewport: {width: 800, height: 700}});
    try {
      const hint = await page.evaluate(() => {
        const h = document.getElementById('hint').getBoundingClientRect();
        const s = document.getElementById('screen').getBoundingClientRect();
        return {text: document.getElementById('hint').innerText, top: h.top, screenBottom: s.bottom};
      });
      assert.match(hint.text, /tap the picture to end/);
      assert.ok(hint.top >= hint.screenBottom - 1, 'the line is not under the picture');

      await page.click('#full-screen');
      await page.waitForFunction(() => document.fullscreenElement !== null, null, {timeout: 5000});
      const full = await page.evaluate(() => {
        const s = document.getElementById('screen').getBoundingClientRect();
        return {w: s.width, h: s.height, vw: innerWidth, vh: innerHeight,
                hint: getComputedStyle(document.getElementById('hint')).display};
      });
      assert.ok(Math.abs(full.w / full.h / (4 / 3) - 1) < 0.01, `${full.w} x ${full.h}`);
      assert.ok(Math.abs(full.w - full.vw) <= 1 || Math.abs(full.h - full.vh) <= 1, 'the box does not fill the screen');
      assert.equal(full.hint, 'none');
      assert.equal((await status(page)).ended, false, 'the button ended the intro');
      await page.evaluate(() => document.exitFullscreen());
      await page.waitForFunction(() => document.fullscreenElement === null, null, {timeout: 5000});
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
});

// What zeltogram-capture writes for frame point F at a shot size.
function captureShot(frame, size) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zg-page-shot-'));
  try {
    const file = path.join(dir, 'shot.png');
    execFileSync(capturePath, ['--frames', String(frame + 1), '--shot', `${frame}:${file}`, '--shot-size', size],
                 {stdio: ['ignore', 'ignore', 'inherit']});
    return fs.readFileSync(file);
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

// F12 at any time, or the button under the picture, downloads the frame on screen
// as the two files the native hosts keep, byte for byte what zeltogram-capture
// writes for the frame each names; the keyboard never sees the key, so the intro
// goes on, its later frames (the second press's) those it would have drawn.
async function keepsFramesAsDownloads(openKept, label) {
  assert.ok(fs.existsSync(capturePath), `no ${capturePath}: build the native executables first`);
  const page = await openKept();
  try {
    const downloads = [];
    page.on('download', (download) => downloads.push(download));
    for (const press of [() => page.keyboard.press('F12'), () => page.click('#keep-frame')]) {
      const before = downloads.length;
      await press();
      const deadline = Date.now() + 10000;
      while (downloads.length < before + 2 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      assert.equal(downloads.length, before + 2, `${label}: ${downloads.length - before} downloads`);
      await waitForFrame(page, (await status(page)).frames + 20);
    }
    const frames = [];
    for (let i = 0; i < downloads.length; i += 2) {
      const [raw, blocks] = [downloads[i], downloads[i + 1]].map((d) => d.suggestedFilename());
      const found = /^zeltogram-frame-(\d+)\.png$/.exec(raw);
      assert.ok(found, `${label}: ${raw}`);
      const frame = Number(found[1]);
      assert.equal(blocks, `zeltogram-frame-${frame}-1600x1200.png`, label);
      for (const [download, size] of [[downloads[i], '320x200'], [downloads[i + 1], '1600x1200']]) {
        const kept = fs.readFileSync(await download.path());
        assert.ok(kept.equals(captureShot(frame, size)), `${label}: frame ${frame} at ${size} is not what --shot writes`);
      }
      frames.push(frame);
    }
    assert.ok(frames[0] < frames[1], `${label}: frames ${frames}`);
    const later = await status(page);
    assert.equal(later.ended, false, `${label}: the intro ended`);
    await page.keyboard.press('KeyQ');
    await waitForEnd(page);
    assert.equal((await status(page)).exitCode, 0);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
  }
}

test('F12 and the Keep button download the frame as the files zeltogram-capture writes', async () => {
  await keepsFramesAsDownloads(() => openPage({frames: 20}), 'served');
});

// The one file alone in a folder of its own, opened from the disk: nothing beside
// it to fetch, no server, no headers.
describe('the page as one file', () => {
  let alone;
  let url;
  before(() => {
    assert.ok(fs.existsSync(oneFile), `no ${oneFile}: run ./web.sh`);
    alone = fs.mkdtempSync(path.join(os.tmpdir(), 'zg-one-file-'));
    fs.copyFileSync(oneFile, path.join(alone, 'zeltogram.html'));
    url = `file://${alone}/zeltogram.html`;
  });
  after(() => fs.rmSync(alone, {recursive: true, force: true}));

  test(`is at most ${ONE_FILE_BUDGET / 1000} KB`, () => {
    const size = fs.statSync(oneFile).size;
    assert.ok(size <= ONE_FILE_BUDGET, `${size} bytes`);
  });

  test('plays from file://: the picture and the band, then a key ends it with the closing lines', async () => {
    const page = await openPage({url, frames: 20});
    try {
      const requests = [];
      page.on('request', (request) => requests.push(request.url()));
      await freeze(page);
      const samples = [];
      for (let y = 1; y < FRAME_H; y += 3) {
        for (let x = 2; x < FRAME_W; x += 7) samples.push([x, y]);
      }
      const colour = (await canvasPixels(page, samples)).map((rgb) => rgb.join());
      const band = samples.flatMap(([x, y], i) => (y >= BAND_TOP && y <= BAND_BOTTOM && x < 160 ? [i] : []));
      assert.deepEqual(band.filter((i) => colour[i] !== BAND_RGB.join()).map((i) => samples[i]), [],
                       `band cells not ${BAND_RGB}`);
      const below = new Set(samples.flatMap(([, y], i) => (y > BAND_BOTTOM + 3 ? [colour[i]] : [])));
      assert.ok(below.size >= 16, `only ${below.size} colours below the band`);
      await thaw(page);
      const moving = (await status(page)).frames;
      await waitForFrame(page, moving + 20);
      await page.keyboard.press('Space');
      await waitForEnd(page);
      assert.equal((await status(page)).exitCode, 0);
      const rows = await page.evaluate(() => document.getElementById('text-screen').textContent.split('\n'));
      assert.deepEqual(rows.slice(0, 2), CLOSING_LINES);
      assert.deepEqual(requests, []);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });

  test('F12 and the Keep button download the frame from file:// too', async () => {
    await keepsFramesAsDownloads(() => openPage({url, frames: 20}), 'one file');
  });
});

test('the line under the picture fits a phone\'s width, both of its buttons on screen', async () => {
  for (const width of [320, 390]) {
    const page = await openPage({frames: 1, viewport: {width, height: 700}});
    try {
      const line = await page.evaluate(() => ({
        width: innerWidth,
        needs: document.getElementById('hint').scrollWidth,
        buttons: [...document.querySelectorAll('#hint button')].map((b) => b.getBoundingClientRect().right),
      }));
      assert.ok(line.needs <= line.width, `${width}: the line needs ${line.needs} px`);
      assert.equal(line.buttons.length, 2);
      assert.ok(line.buttons.every((right) => right <= line.width), `${width}: buttons end at ${line.buttons}`);
    } finally {
      await page.close();
    }
  }
});

test('the served folder holds the page, its manifest, icons and service worker, and nothing else', () => {
  assert.deepEqual(fs.readdirSync(pageDir).sort(), ['icon-192.png', 'icon-512.png', 'index.html', 'index.js',
                                                    'index.wasm', 'manifest.webmanifest', 'service-worker.js']);
});

test('a run-time error ends the program with its report over the picture', async () => {
  // Too small a heap for the font and the drawing page: error 203 before the scroll.
  const page = await openPage({query: '?heap=70000', frames: 0});
  try {
    await waitForEnd(page);
    const end = await status(page);
    assert.equal(end.exitCode, 203);
    assert.equal(end.mode, 0x13, 'the video mode is left as it was');
    const rows = await page.evaluate(() => document.getElementById('text-screen').textContent.split('\n'));
    assert.equal(rows[0], 'Runtime error 203.');
    assert.equal(await page.evaluate(() => document.getElementById('keep-frame').offsetParent), null,
                 'Keep is offered after the end');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
  }
});

test(`everything the browser downloads fits in ${DOWNLOAD_BUDGET / 1000} KB`, async () => {
  served.clear();
  const page = await openPage({frames: 5});
  try {
    const total = [...served.values()].reduce((sum, bytes) => sum + bytes, 0);
    const listing = [...served].map(([name, bytes]) => `${name} ${bytes}`).join(', ');
    assert.ok(served.has('/index.wasm') && served.has('/index.js'), listing);
    // The service worker keeps what the page fetched, asking the server again
    // rather than downloading it twice.
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(async () => (await caches.keys()).length > 0 &&
                                           (await (await caches.open((await caches.keys())[0])).keys()).length >= 6);
    const withWorker = [...served.values()].reduce((sum, bytes) => sum + bytes, 0);
    const all = [...served].map(([name, bytes]) => `${name} ${bytes}`).join(', ');
    for (const name of ['/index.html', '/index.js', '/index.wasm']) {
      assert.equal(served.get(name), fs.statSync(path.join(pageDir, name)).size, `${name} sent twice: ${all}`);
    }
    assert.ok(withWorker <= DOWNLOAD_BUDGET, `${withWorker} bytes: ${all}`);
  } finally {
    await page.close();
  }
});

// A phone's browser, as far as the page can tell: the screen wake lock stood in
// for by one that logs what the page asks of it (granted, refused or missing),
// the Fullscreen API present or not.
describe('on a phone', () => {
  // The wake lock the browser would give: each request logged with its time, and
  // released (as a hidden page's is) by zgHide.
  const wakeLock = (answer) => {
    window.zgWake = {requests: [], released: 0};
    if (answer === 'missing') {
      Object.defineProperty(Navigator.prototype, 'wakeLock', {get: () => undefined});
      return;
    }
    const lock = {
      request: async (type) => {
        window.zgWake.requests.push({type, at: performance.now(), frames: window.zeltogram?.frames ?? -1});
        if (answer === 'refused') throw new DOMException('not now', 'NotAllowedError');
        const sentinel = new EventTarget();
        sentinel.released = false;
        sentinel.release = async () => {
          if (sentinel.released) return;
          sentinel.released = true;
          window.zgWake.released += 1;
          sentinel.dispatchEvent(new Event('release'));
        };
        window.zgWake.current = sentinel;
        return sentinel;
      },
    };
    Object.defineProperty(Navigator.prototype, 'wakeLock', {get: () => lock});
    let hidden = false;
    Object.defineProperty(Document.prototype, 'visibilityState', {get: () => (hidden ? 'hidden' : 'visible')});
    window.zgHide = async (hide) => {
      hidden = hide;
      if (hide) await window.zgWake.current?.release();
      document.dispatchEvent(new Event('visibilitychange'));
    };
  };

  test('the screen is kept awake from the start of the picture, asked again when the page is back, let go at the end',
       async () => {
    const page = await openPage({init: wakeLock, initArg: 'granted', frames: 10});
    try {
      const first = await page.evaluate(() => window.zgWake.requests);
      assert.equal(first.length, 1, JSON.stringify(first));
      assert.equal(first[0].type, 'screen');
      // Asked as the picture comes, within 3 s of the page's start.
      assert.ok(first[0].at < 3000, `asked ${first[0].at.toFixed(0)} ms after the start`);
      assert.ok(first[0].frames <= 1, `asked at frame ${first[0].frames}`);
      assert.equal((await status(page)).wakeLock, 'held');

      // Hidden, the browser takes it back; in view again, the page asks anew, once.
      await page.evaluate(() => window.zgHide(true));
      assert.equal(await page.evaluate(() => window.zgWake.requests.length), 1, 'asked while hidden');
      await page.evaluate(() => window.zgHide(false));
      await page.waitForFunction(() => window.zgWake.requests.length === 2);
      await page.evaluate(() => window.zgHide(false));
      await waitForFrame(page, (await status(page)).frames + 5);
      assert.equal(await page.evaluate(() => window.zgWake.requests.length), 2, 'asked twice for one return');

      await page.keyboard.press('Space');
      await waitForEnd(page);
      await page.waitForFunction(() => window.zgWake.released === 2);
      // Ended, nothing plays: back in view, the page asks nothing.
      await page.evaluate(() => window.zgHide(false));
      await page.waitForTimeout(200);
      assert.equal(await page.evaluate(() => window.zgWake.requests.length), 2, 'asked after the end');
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });

  for (const answer of ['refused', 'missing']) {
    test(`a wake lock ${answer} leaves the intro playing, with nothing said`, async () => {
      const page = await openPage({init: wakeLock, initArg: answer, frames: 10});
      try {
        const said = [];
        page.on('console', (message) => said.push(`${message.type()}: ${message.text()}`));
        await waitForFrame(page, (await status(page)).frames + 20);
        assert.equal((await status(page)).wakeLock, answer === 'refused' ? 'refused' : 'none');
        await page.keyboard.press('Space');
        await waitForEnd(page);
        assert.equal((await status(page)).exitCode, 0);
        assert.deepEqual(said.filter((line) => !line.startsWith('log: ')), []);
        assert.deepEqual(page.errors, []);
      } finally {
        await page.close();
      }
    });
  }

  // An iPhone's browsers: no Fullscreen API on the page's elements at all.
  const noFullscreen = (standalone) => {
    for (const name of ['requestFullscreen', 'webkitRequestFullscreen']) delete Element.prototype[name];
    for (const name of ['exitFullscreen', 'webkitExitFullscreen']) delete Document.prototype[name];
    if (standalone) {
      const matchMedia = window.matchMedia.bind(window);
      window.matchMedia = (query) => (query === '(display-mode: standalone)' ? {matches: true} : matchMedia(query));
    }
  };

  // Full screen not allowed: in a frame that does not let it.
  const notAllowed = () => {
    Object.defineProperty(Document.prototype, 'fullscreenEnabled', {get: () => false});
  };
  const missing = [
    {name: 'without the Fullscreen API', init: noFullscreen, says: /home screen/i},
    {name: 'where full screen is not allowed', init: notAllowed, says: /open the page on its own/},
  ];
  for (const {name, init, says} of missing) {
    test(`${name} the button says how to fill the screen, and a tap on that ends nothing`, async () => {
      const page = await openPage({init, initArg: false, frames: 10, hasTouch: true,
                                   viewport: {width: 390, height: 700}});
      try {
        await page.tap('#full-screen');
        const note = await page.evaluate(() => {
          const n = document.getElementById('note');
          const b = n.getBoundingClientRect();
          return {text: n.innerText, shown: n.offsetParent !== null, right: b.right, bottom: b.bottom};
        });
        assert.ok(note.shown, 'nothing was said');
        assert.match(note.text, says);
        assert.equal(await page.evaluate(() => document.fullscreenElement ?? null), null);
        assert.ok(note.right <= 390 && note.bottom <= 700, 'the word does not fit the screen');
        await page.tap('#note');
        await page.waitForFunction(() => document.getElementById('note').hidden);
        await waitForFrame(page, (await status(page)).frames + 10);
        assert.equal((await status(page)).ended, false, 'the tap on the word ended the intro');
        // The picture still ends the intro on a tap.
        await page.tap('#frame');
        await waitForEnd(page);
        assert.deepEqual(page.errors, []);
      } finally {
        await page.close();
      }
    });
  }

  test('opened from the home screen, where the page already fills the screen, the button is not offered', async () => {
    const page = await openPage({init: noFullscreen, initArg: true, frames: 5});
    try {
      assert.equal(await page.evaluate(() => document.getElementById('full-screen').offsetParent), null);
      assert.equal((await status(page)).fullScreen, 'standalone');
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
});

// The served page as an app: its manifest, its icons, and its service worker,
// which keeps its files so that a second visit plays with the server gone.
describe('installed and offline', () => {
  test('the manifest names the page, its icons and how it opens, and the browser finds it installable', async () => {
    const page = await openPage({frames: 5});
    try {
      const manifest = await page.evaluate(async () => {
        const link = document.querySelector('link[rel="manifest"]');
        return (await fetch(link.href)).json();
      });
      assert.equal(manifest.name, 'zeltogram');
      assert.equal(manifest.display, 'standalone');
      assert.equal(manifest.orientation, 'landscape');
      const sizes = await page.evaluate(async (icons) => Promise.all(icons.map(async (icon) => {
        const image = await createImageBitmap(await (await fetch(icon.src)).blob());
        return [icon.sizes, `${image.width}x${image.height}`];
      })), manifest.icons);
      assert.ok(sizes.length >= 2, JSON.stringify(sizes));
      for (const [declared, real] of sizes) assert.equal(real, declared);
      assert.ok(sizes.some(([size]) => size === '512x512') && sizes.some(([size]) => size === '192x192'));
      // Chromium's own judgement, once its service worker runs.
      await page.evaluate(() => navigator.serviceWorker.ready);
      const session = await page.context().newCDPSession(page);
      const {installabilityErrors} = await session.send('Page.getInstallabilityErrors');
      assert.deepEqual(installabilityErrors.map((e) => e.errorId).filter((id) => id !== 'in-incognito'), []);
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });

  test('after one visit the page plays with the server gone, and its address options still work', async () => {
    const own = await servePage();
    const context = await browser.newContext({viewport: {width: 1000, height: 700}});
    try {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await page.goto(`${own.origin}/`);
      await waitForFrame(page, 5);
      await page.evaluate(() => navigator.serviceWorker.ready);
      await page.waitForFunction(async () => {
        const names = await caches.keys();
        return names.length === 1 && (await (await caches.open(names[0])).keys()).length === 6;
      }, null, {timeout: 10000});
      own.server.closeAllConnections();
      await new Promise((resolve) => own.server.close(resolve));
      for (const address of [`${own.origin}/`, `${own.origin}/index.html?scale=whole`]) {
        await page.goto(address);
        await waitForFrame(page, 20);
        const now = await status(page);
        assert.equal(now.mode, 0x13, address);
        assert.equal(now.scale, address.includes('whole') ? 'whole' : 'sharp');
      }
      await page.keyboard.press('Space');
      await waitForEnd(page);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
      own.server.closeAllConnections();
    }
  });
});

// A copy of the one file damaged on its way: cut short, or with a character
// changed in the module or in the script. Each says so in the page, offers
// nothing to play, and throws nothing.
describe('a damaged one file', () => {
  let folder;
  before(() => {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zg-damaged-'));
  });
  after(() => fs.rmSync(folder, {recursive: true, force: true}));

  const whole = () => fs.readFileSync(oneFile, 'latin1');
  // One character of a part replaced by another the part may hold, in its middle.
  const changeIn = (text, id) => {
    const start = text.indexOf(`id="${id}">`) + id.length + 6;
    const at = start + Math.floor((text.indexOf('</script>', start) - start) / 2);
    const swap = text[at] === 'A' ? 'B' : 'A';
    return text.slice(0, at) + swap + text.slice(at + 1);
  };
  const damages = [
    {name: 'cut at half its length', damage: (text) => text.slice(0, Math.floor(text.length / 2))},
    {name: 'cut at 99 %', damage: (text) => text.slice(0, Math.floor(text.length * 0.99))},
    {name: 'a character of the module changed', damage: (text) => changeIn(text, 'zg-wasm')},
    {name: 'a character of the script changed', damage: (text) => changeIn(text, 'zg-script')},
  ];
  for (const {name, damage} of damages) {
    test(`${name}: says it is damaged and to download it again, and offers no intro`, async () => {
      const file = path.join(folder, `${name.replace(/\W+/g, '-')}.html`);
      const text = damage(whole());
      assert.notEqual(text, whole());
      fs.writeFileSync(file, text, 'latin1');
      const page = await openPage({url: `file://${file}`, frames: 0});
      try {
        await page.waitForFunction(() => window.zeltogram?.damaged === true, null, {timeout: 10000});
        const shown = await page.evaluate(() => ({
          note: document.getElementById('note').offsetParent !== null ? document.getElementById('note').innerText : '',
          hint: document.querySelector('#hint span').textContent,
          buttons: [...document.querySelectorAll('#hint button')].filter((b) => b.offsetParent !== null).length,
        }));
        assert.match(shown.note, /damaged/);
        assert.match(shown.note, /download it again/);
        assert.doesNotMatch(shown.hint, /end the intro/);
        assert.equal(shown.buttons, 0);
        // Nothing runs: no module, no frame, and a key does nothing.
        await page.keyboard.press('Space');
        await page.waitForTimeout(300);
        assert.equal(await page.evaluate(() => typeof window.Module), 'undefined');
        assert.equal((await status(page)).frames, 0);
        assert.deepEqual(page.errors, []);
      } finally {
        await page.close();
      }
    });
  }
});
