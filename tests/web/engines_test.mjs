// The page as one file, opened from the disk, in the other engines: Debian's
// Firefox (headless, driven over WebDriver BiDi by puppeteer-core) and WebKit
// (WebKitGTK's MiniBrowser on an X server of the test's own, driven by
// WebKitWebDriver). In each, a screenshot of the playing picture is the frame
// zeltogram-capture draws for that frame point, pixel for pixel at the middle of
// every sampled cell, and a later one is a later frame's; a key ends the intro,
// and the ending shows the closing lines on the VGA text screen with its cursor,
// with nothing left to keep; a copy cut short says it is damaged; and the served
// page plays again with its server gone. Run by run.sh, after the Chromium tests.
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const pageDir = process.env.ZG_WEB_PAGE_DIR || path.resolve(here, '../../build-web/page');
const oneFile = process.env.ZG_WEB_ONE_FILE || path.join(path.dirname(pageDir), 'zeltogram.html');
const capturePath = process.env.ZG_CAPTURE || path.resolve(here, '../../build/bin/zeltogram-capture');
const firefoxPath = process.env.ZG_FIREFOX || '/usr/bin/firefox-esr';
const webkitDriverPath = process.env.ZG_WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver';
const miniBrowserPath = process.env.ZG_MINIBROWSER ||
  ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib']
    .map((dir) => path.join(dir, 'webkit2gtk-4.1', 'MiniBrowser')).find((file) => fs.existsSync(file));

const FRAME_W = 320;
const FRAME_H = 200;
const VIEWPORT = {width: 1000, height: 700};
const CLOSING_LINES = ['This intro was released on 25th October of 1993.',
                       'ZELTOGRAM, your look at the future!'];

// The browsers' own folders: a home and XDG folders of the test's, never the
// caller's, and no display of the caller's.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zg-engines-'));
function ownEnvironment(extra = {}) {
  const env = {...process.env};
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'XDG_RUNTIME_DIR',
                      'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_DATA_HOME']) {
    delete env[name];
  }
  const home = path.join(scratch, 'home');
  const runtime = path.join(scratch, 'runtime');
  fs.mkdirSync(home, {recursive: true});
  fs.mkdirSync(runtime, {recursive: true, mode: 0o700});
  return {...env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), XDG_CACHE_HOME: path.join(home, '.cache'),
          XDG_DATA_HOME: path.join(home, '.local/share'), XDG_RUNTIME_DIR: runtime, ...extra};
}

// The one file alone in a folder, as a person's download would be.
let url;
before(() => {
  assert.ok(fs.existsSync(oneFile), `no ${oneFile}: run ./web.sh`);
  assert.ok(fs.existsSync(capturePath), `no ${capturePath}: build the native executables first`);
  fs.copyFileSync(oneFile, path.join(scratch, 'zeltogram.html'));
  url = `file://${scratch}/zeltogram.html`;
  // A copy cut at half its length, as a broken download leaves it.
  const whole = fs.readFileSync(oneFile);
  fs.writeFileSync(path.join(scratch, 'cut.html'), whole.subarray(0, Math.floor(whole.length / 2)));
});
after(() => fs.rmSync(scratch, {recursive: true, force: true}));

// The served page's folder on a port of its own, as a plain web server serves it.
async function servePage() {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                 '.webmanifest': 'application/manifest+json', '.png': 'image/png'};
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://page').pathname;
    const file = path.join(pageDir, path.normalize(name === '/' ? '/index.html' : name));
    if (!file.startsWith(pageDir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {origin: `http://127.0.0.1:${server.address().port}`,
          stop: () => new Promise((resolve) => {
            server.closeAllConnections();
            server.close(resolve);
          })};
}

// What zeltogram-capture writes for frame point F, 320 x 200.
const shots = new Map();
function captureShot(frame) {
  if (!shots.has(frame)) {
    const file = path.join(scratch, `shot-${frame}.png`);
    execFileSync(capturePath, ['--frames', String(frame + 1), '--shot', `${frame}:${file}`, '--shot-size', '320x200'],
                 {stdio: ['ignore', 'ignore', 'inherit']});
    shots.set(frame, fs.readFileSync(file).toString('base64'));
  }
  return shots.get(frame);
}

// Run in the page: PNG images (base64) decoded by the engine itself, and each
// one's pixels at its list of points, [r, g, b] each.
async function decodeInPage(images) {
  const pixelsOf = async ({png, points}) => {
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
  };
  return Promise.all(images.map(pixelsOf));
}

// The two engines behind one small interface: open the page, run a function in
// it (its result JSON), a screenshot of the viewport (PNG, base64), a key
// pressed, the uncaught errors seen, and close.
const engines = [
  {
    name: 'Firefox',
    missing: () => (fs.existsSync(firefoxPath) ? null : `${firefoxPath} is missing`),
    async start() {
      const browser = await puppeteer.launch({
        browser: 'firefox', executablePath: firefoxPath, headless: true,
        userDataDir: fs.mkdtempSync(path.join(scratch, 'firefox-')), env: ownEnvironment({MOZ_HEADLESS: '1'}),
      });
      return {
        async open(address) {
          const page = await browser.newPage();
          const errors = [];
          page.on('pageerror', (error) => errors.push(error.message));
          await page.setViewport(VIEWPORT);
          await page.goto(address);
          return {
            errors: async () => errors,
            goto: (address) => page.goto(address),
            run: (fn, arg) => page.evaluate(fn, arg),
            screenshot: async () => Buffer.from(await page.screenshot()).toString('base64'),
            press: (key) => page.keyboard.press(key),
            close: () => page.close(),
          };
        },
        stop: () => browser.close(),
      };
    },
  },
  {
    name: 'WebKit',
    missing: () => (!fs.existsSync(webkitDriverPath) ? `${webkitDriverPath} is missing`
      : !miniBrowserPath ? 'WebKitGTK\'s MiniBrowser is missing' : null),
    async start() {
      const display = await startXServer();
      const port = await freePort();
      const env = ownEnvironment({DISPLAY: `:${display.number}`});
      const driver = spawn(webkitDriverPath, [`--port=${port}`], {env, stdio: ['ignore', 'ignore', 'inherit']});
      const call = async (method, where, body) => {
        const response = await fetch(`http://127.0.0.1:${port}${where}`, {
          method, headers: {'Content-Type': 'application/json'}, body: body === undefined ? undefined : JSON.stringify(body),
        });
        const answer = await response.json();
        if (!response.ok) throw new Error(`WebDriver ${method} ${where}: ${JSON.stringify(answer.value)}`);
        return answer.value;
      };
      for (let tries = 0; ; ++tries) {
        try {
          await call('GET', '/status');
          break;
        } catch (error) {
          if (tries > 100) throw error;
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
      }
      return {
        async open(address) {
          const session = await call('POST', '/session', {capabilities: {alwaysMatch: {
            'webkitgtk:browserOptions': {binary: miniBrowserPath, args: ['--automation']},
          }}});
          const at = `/session/${session.sessionId}`;
          await call('POST', `${at}/window/rect`, {width: VIEWPORT.width, height: VIEWPORT.height});
          // The window's frame takes some of it: the viewport made the size asked.
          const inner = await call('POST', `${at}/execute/sync`, {script: 'return [innerWidth, innerHeight];', args: []});
          await call('POST', `${at}/window/rect`, {width: 2 * VIEWPORT.width - inner[0],
                                                   height: 2 * VIEWPORT.height - inner[1]});
          // Uncaught errors, kept from the page's load on (classic WebDriver has no
          // way in before it).
          const goto = async (where) => {
            await call('POST', `${at}/url`, {url: where});
            await call('POST', `${at}/execute/sync`, {script: `window.zgErrors = [];
              addEventListener('error', (e) => zgErrors.push(String(e.message)));
              addEventListener('unhandledrejection', (e) => zgErrors.push(String(e.reason)));`, args: []});
          };
          await goto(address);
          const errorsOf = () => call('POST', `${at}/execute/sync`, {script: 'return window.zgErrors || [];', args: []});
          return {
            errors: errorsOf,
            goto,
            run: (fn, arg) => call('POST', `${at}/execute/async`, {
              script: `const done = arguments[arguments.length - 1];
                       Promise.resolve((${fn})(arguments[0])).then(done, (e) => done({zgFailed: String(e)}));`,
              args: [arg === undefined ? null : arg],
            }).then((value) => {
              if (value && value.zgFailed) throw new Error(value.zgFailed);
              return value;
            }),
            screenshot: () => call('GET', `${at}/screenshot`),
            press: (key) => call('POST', `${at}/actions`, {actions: [{type: 'key', id: 'keys', actions: [
              {type: 'keyDown', value: key}, {type: 'keyUp', value: key}]}]}),
            close: () => call('DELETE', at),
          };
        },
        async stop() {
          driver.kill();
          display.stop();
        },
      };
    },
  },
];

// An X server of the test's own (the number it chose itself), for WebKitGTK.
function startXServer() {
  return new Promise((resolve, reject) => {
    const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'],
                         {stdio: ['ignore', 'ignore', 'ignore', 'pipe']});
    let said = '';
    server.on('error', reject);
    server.stdio[3].on('data', (data) => {
      said += data;
      if (said.includes('\n')) resolve({number: Number.parseInt(said, 10), stop: () => server.kill()});
    });
  });
}

function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.listen(0, '127.0.0.1', () => {
      const {port} = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// The loop held at its next frame point, with the frame it drew on the canvas:
// the frame point it is at is one past the last it reported.
const freeze = (page) => page.run(async () => {
  window.zgHeldFrames = [];
  window.zgRequestFrame = window.requestAnimationFrame;
  window.requestAnimationFrame = (callback) => window.zgHeldFrames.push(callback);
  while (window.zgHeldFrames.length === 0) await new Promise((resolve) => setTimeout(resolve, 10));
  const box = document.getElementById('frame').getBoundingClientRect();
  return {frame: window.zeltogram.frames + 1, box: {x: box.x, y: box.y, w: box.width, h: box.height}};
});

const thaw = (page) => page.run(() => {
  window.requestAnimationFrame = window.zgRequestFrame;
  for (const callback of window.zgHeldFrames) window.requestAnimationFrame(callback);
});

const waitFor = async (page, condition, arg, what, seconds = 20) => {
  const deadline = Date.now() + seconds * 1000;
  while (!(await page.run(condition, arg))) {
    if (Date.now() > deadline) throw new Error(`waited ${seconds} s for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
};
const waitForFrame = (page, frame) =>
  waitFor(page, (n) => (window.zeltogram?.frames ?? 0) >= n, frame, `frame ${frame}`);

// Every 7th column of every 3rd row of the frame, at the middle of its cell on
// screen, against the shot's pixel.
async function judgeAgainstShot(page, label) {
  const {frame, box} = await freeze(page);
  const samples = [];
  for (let y = 1; y < FRAME_H; y += 3) {
    for (let x = 2; x < FRAME_W; x += 7) samples.push([x, y]);
  }
  const onScreen = samples.map(([x, y]) => [Math.floor(box.x + (x + 0.5) * box.w / FRAME_W),
                                            Math.floor(box.y + (y + 0.5) * box.h / FRAME_H)]);
  const [shown, drawn] = await page.run(decodeInPage, [{png: await page.screenshot(), points: onScreen},
                                                       {png: captureShot(frame), points: samples}]);
  const wrong = samples.filter((sample, i) => shown[i].join() !== drawn[i].join());
  assert.deepEqual(wrong.slice(0, 5).map((s) => `${s}: ${shown[samples.indexOf(s)]} not ${drawn[samples.indexOf(s)]}`),
                   [], `${label}, frame ${frame}: ${wrong.length} of ${samples.length} cells are not the shot's`);
  await thaw(page);
  return {frame, colours: new Set(drawn.map((rgb) => rgb.join())).size};
}

for (const engine of engines) {
  const why = engine.missing();
  describe(`the one file in ${engine.name}`, {skip: why ?? false}, () => {
    let browser;
    before(async () => {
      browser = await engine.start();
    });
    after(async () => browser?.stop());

    test('plays the picture from file://, a later screenshot a later frame, each the frame the capture tool draws',
         async () => {
      const page = await browser.open(url);
      try {
        await waitForFrame(page, 20);
        const first = await judgeAgainstShot(page, engine.name);
        assert.ok(first.colours >= 16, `only ${first.colours} colours`);
        await waitForFrame(page, first.frame + 30);
        const later = await judgeAgainstShot(page, engine.name);
        assert.ok(later.frame >= first.frame + 30, `frames ${first.frame} then ${later.frame}`);
        assert.notEqual(captureShot(later.frame), captureShot(first.frame), 'the two frames are the same picture');
        assert.deepEqual(await page.errors(), []);
      } finally {
        await page.close();
      }
    });

    test('a key ends the intro: the closing lines on the VGA text screen with its cursor, and nothing to keep',
         async () => {
      const page = await browser.open(url);
      try {
        await waitForFrame(page, 10);
        await page.press('a');
        await waitFor(page, () => window.zeltogram?.ended === true, null, 'the end');
        const end = await page.run(() => {
          const c = document.getElementById('text-picture');
          const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
          // The lit dots of each text row, and the cursor's cell at its scan lines.
          const cellW = c.width / 80;
          const cellH = c.height / 25;
          const litInRow = (row) => {
            let lit = 0;
            for (let y = Math.floor(row * cellH); y < Math.floor((row + 1) * cellH); ++y) {
              for (let x = 0; x < c.width; ++x) if (data[(y * c.width + x) * 4] > 96) ++lit;
            }
            return lit;
          };
          const cursorLine = (line) => {
            const y = Math.floor(2 * cellH + (line + 0.5) * cellH / 16);
            return Array.from({length: Math.floor(cellW) - 1}, (_, x) => data[(y * c.width + x + 1) * 4]);
          };
          return {
            status: {...window.zeltogram},
            rows: document.getElementById('text-screen').textContent.split('\n').slice(0, 3),
            shown: getComputedStyle(c).display !== 'none' && getComputedStyle(document.getElementById('frame')).display === 'none',
            lit: [0, 1, 3, 24].map(litInRow),
            cursor: [13, 14].map(cursorLine),
            aboveCursor: [2, 8].map(cursorLine),
            buttons: [...document.querySelectorAll('#hint button')].filter((b) => b.offsetParent !== null).map((b) => b.id),
          };
        });
        assert.equal(end.status.exitCode, 0);
        assert.deepEqual(end.rows, [...CLOSING_LINES, '']);
        assert.ok(end.shown, 'the text screen is not what shows');
        assert.ok(end.lit[0] > 500 && end.lit[1] > 300, `rows lit ${end.lit}`);
        assert.deepEqual(end.lit.slice(2), [0, 0], `rows below the cursor lit: ${end.lit}`);
        assert.ok(end.cursor.flat().every((g) => g > 96), 'no cursor');
        assert.ok(end.aboveCursor.flat().every((g) => g === 0), 'the cursor cell lit above its lines');
        assert.deepEqual(end.buttons, ['full-screen']);
        assert.deepEqual(await page.errors(), []);
      } finally {
        await page.close();
      }
    });

    test('the served page, after one visit, plays with the server gone', async () => {
      const served = await servePage();
      let page;
      try {
        page = await browser.open(`${served.origin}/`);
        await waitForFrame(page, 5);
        // Its service worker has kept the page's six files.
        await waitFor(page, async () => {
          if (window.zeltogram?.serviceWorker !== 'registered') return false;
          const names = await caches.keys();
          return names.length === 1 && (await (await caches.open(names[0])).keys()).length === 6;
        }, null, 'the page\'s files kept', 10);
        await served.stop();
        await page.goto(`${served.origin}/index.html?scale=whole`);
        await waitForFrame(page, 20);
        const now = await page.run(() => ({...window.zeltogram}));
        assert.deepEqual([now.mode, now.scale], [0x13, 'whole']);
        assert.deepEqual(await page.errors(), []);
      } finally {
        await page?.close();
        await served.stop();
      }
    });

    test('a copy cut at half says it is damaged and offers no intro', async () => {
      const page = await browser.open(`file://${scratch}/cut.html`);
      try {
        await waitFor(page, () => window.zeltogram?.damaged === true, null, 'the word that it is damaged', 10);
        const shown = await page.run(() => ({
          note: document.getElementById('note').innerText,
          buttons: [...document.querySelectorAll('#hint button')].filter((b) => b.offsetParent !== null).length,
          module: typeof window.Module,
        }));
        assert.match(shown.note, /damaged.*download it again/);
        assert.deepEqual([shown.buttons, shown.module], [0, 'undefined']);
        assert.deepEqual(await page.errors(), []);
      } finally {
        await page.close();
      }
    });
  });
}
