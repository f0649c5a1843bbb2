// The page's side of the page host (page_bindings.cpp calls it): the picture
// canvas, the 80 x 25 text screen, the page's key events as HID usages, the
// address options and the status the browser test reads. Runs before the module
// starts; the elements are in the shell page above the script.
var zgPage = (function () {
  'use strict';

  // KeyboardEvent.code names the physical key, whatever the layout; the numbers
  // are usage IDs on the HID Keyboard/Keypad page (0x07), which the host's set 1
  // table takes. The ISO key left of Z is IntlBackslash.
  const usages = {
    Enter: 0x28, Escape: 0x29, Backspace: 0x2A, Tab: 0x2B, Space: 0x2C, Minus: 0x2D,
    Equal: 0x2E, BracketLeft: 0x2F, BracketRight: 0x30, Backslash: 0x31, Semicolon: 0x33,
    Quote: 0x34, Backquote: 0x35, Comma: 0x36, Period: 0x37, Slash: 0x38, CapsLock: 0x39,
    PrintScreen: 0x46, ScrollLock: 0x47, Pause: 0x48, Insert: 0x49, Home: 0x4A,
    PageUp: 0x4B, Delete: 0x4C, End: 0x4D, PageDown: 0x4E, ArrowRight: 0x4F,
    ArrowLeft: 0x50, ArrowDown: 0x51, ArrowUp: 0x52, NumLock: 0x53, NumpadDivide: 0x54,
    NumpadMultiply: 0x55, NumpadSubtract: 0x56, NumpadAdd: 0x57, NumpadEnter: 0x58,
    Numpad0: 0x62, NumpadDecimal: 0x63, IntlBackslash: 0x64, ContextMenu: 0x65,
    ControlLeft: 0xE0, ShiftLeft: 0xE1, AltLeft: 0xE2, MetaLeft: 0xE3, OSLeft: 0xE3,
    ControlRight: 0xE4, ShiftRight: 0xE5, AltRight: 0xE6, MetaRight: 0xE7, OSRight: 0xE7,
  };
  for (let i = 0; i < 26; ++i) usages['Key' + String.fromCharCode(65 + i)] = 0x04 + i;
  for (let i = 1; i <= 9; ++i) {
    usages['Digit' + i] = 0x1D + i;
    usages['Numpad' + i] = 0x58 + i;
  }
  usages.Digit0 = 0x27;
  for (let i = 1; i <= 12; ++i) usages['F' + i] = 0x39 + i;
  // The browser's own keys keep their meaning (reload, full screen); the keyboard
  // still sees them. F12 is the page's: it keeps the frame on screen (the host
  // takes it before the keyboard), and the browser's tools open with Ctrl+Shift+I.
  const browserKeys = new Set(['F5', 'F11']);
  const SCREENSHOT_USAGE = 0x45;

  const KEY_DOWN = 0x100;
  const KEY_REPEAT = 0x200;
  const MAX_QUEUED = 256;  // a page that stopped taking them (ended, hidden) keeps no more

  const screen = document.getElementById('screen');
  const canvas = document.getElementById('frame');
  const textScreen = document.getElementById('text-screen');
  const context = canvas.getContext('2d', {alpha: false});
  let image = null;
  let imageAddress = -1;

  const queue = [];
  const held = new Map();  // code to usage, for the releases a lost focus swallows
  let listening = true;

  const status = {mode: 3, frames: 0, refreshHz: 0, refreshesPerFrame: 0, loopFps: 0,
                  ended: false, exitCode: null};
  window.zeltogram = status;

  function queueEvent(event) {
    if (listening && queue.length < MAX_QUEUED) queue.push(event);
  }

  function onKey(event, down) {
    const usage = usages[event.code];
    if (usage === undefined) return;
    if (!browserKeys.has(event.code) && !event.ctrlKey && !event.metaKey) event.preventDefault();
    if (down) {
      held.set(event.code, usage);
    } else if (!held.delete(event.code)) {
      return;  // its press went to another page or window
    }
    queueEvent(usage | (down ? KEY_DOWN : 0) | (down && event.repeat ? KEY_REPEAT : 0));
  }

  window.addEventListener('keydown', (event) => onKey(event, true));
  window.addEventListener('keyup', (event) => onKey(event, false));
  // Keys let go of while another window has the focus send no keyup here.
  window.addEventListener('blur', () => {
    for (const usage of held.values()) queueEvent(usage);
    held.clear();
  });

  // A tap or click on the picture is a key held down until the next frame point
  // (Space, which the intro counts): on a phone or tablet the only way to end it.
  const TAP_USAGE = 0x2C;
  screen.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    queueEvent(TAP_USAGE | KEY_DOWN);
    queueEvent(TAP_USAGE);
  });

  // The button does what F12 does.
  document.getElementById('keep-frame').addEventListener('click', () => {
    queueEvent(SCREENSHOT_USAGE | KEY_DOWN);
    queueEvent(SCREENSHOT_USAGE);
  });

  // A word over the picture (how to fill the screen where the browser cannot),
  // gone on a tap of its own, which ends nothing.
  const note = document.getElementById('note');
  function say(text) {
    note.textContent = text;
    note.hidden = false;
  }
  note.addEventListener('pointerdown', (event) => {
    event.stopPropagation();
    note.hidden = true;
  });

  // The whole page full screen, so the box keeps its 4:3 shape on any screen. An
  // iPhone's browsers have no full screen for a page: there the page fills the
  // screen when opened from the home screen, which the button says how to do (and
  // opened so, it has nothing left to offer).
  const root = document.documentElement;
  const enterFullscreen = root.requestFullscreen || root.webkitRequestFullscreen;
  const exitFullscreen = document.exitFullscreen || document.webkitExitFullscreen;
  const fullscreenElement = () => document.fullscreenElement || document.webkitFullscreenElement || null;
  const fullScreenButton = document.getElementById('full-screen');
  const standalone = navigator.standalone === true ||
                     (window.matchMedia !== undefined && window.matchMedia('(display-mode: standalone)').matches);
  const ADD_TO_HOME_SCREEN = 'This browser cannot show a page full screen. To fill the screen, add the page ' +
                             'to the home screen (Share, then Add to Home Screen) and open it from there.';
  status.fullScreen = typeof enterFullscreen === 'function' ? 'api' : standalone ? 'standalone' : 'home screen';
  if (status.fullScreen === 'standalone') fullScreenButton.hidden = true;
  const NOT_HERE = 'Full screen is not allowed here (the page is inside another that does not let it): ' +
                   'open the page on its own to fill the screen.';
  fullScreenButton.addEventListener('click', () => {
    if (typeof enterFullscreen !== 'function') {
      say(ADD_TO_HOME_SCREEN);
      return;
    }
    if (document.fullscreenEnabled === false || document.webkitFullscreenEnabled === false) {
      say(NOT_HERE);
      return;
    }
    // Promises in browsers that have them, nothing in older ones; a refusal says
    // what to do instead.
    try {
      const done = fullscreenElement() ? exitFullscreen.call(document) : enterFullscreen.call(root);
      if (done && typeof done.catch === 'function') done.catch(() => say(NOT_HERE));
    } catch (error) {
      say(NOT_HERE);
    }
  });

  // The screen kept awake while the intro plays, since nothing touches a phone for
  // a whole pass: asked for when the picture starts and again each time the page
  // comes back into view (a hidden page loses it), let go at the end. Where the
  // browser has none or refuses, the intro plays as before.
  let wakeWanted = false;
  let wakeLock = null;
  let wakeAsked = false;  // a request not answered yet: one at a time
  status.wakeLock = 'none';
  async function keepAwake() {
    if (!wakeWanted || wakeLock !== null || wakeAsked || document.visibilityState !== 'visible') return;
    if (!navigator.wakeLock || typeof navigator.wakeLock.request !== 'function') return;
    wakeAsked = true;
    try {
      const lock = await navigator.wakeLock.request('screen');
      wakeAsked = false;
      if (!wakeWanted) {
        lock.release().catch(() => {});
        return;
      }
      wakeLock = lock;
      status.wakeLock = 'held';
      lock.addEventListener('release', () => {
        if (wakeLock === lock) wakeLock = null;
        if (status.wakeLock === 'held') status.wakeLock = 'lost';
      });
    } catch (error) {
      wakeAsked = false;
      status.wakeLock = 'refused';
    }
  }
  document.addEventListener('visibilitychange', keepAwake);
  function letSleep() {
    wakeWanted = false;
    const lock = wakeLock;
    wakeLock = null;
    status.wakeLock = 'released';
    if (lock !== null) lock.release().catch(() => {});
  }

  // The text screen: 80 x 25 cells spread over the same 4:3 box as the picture,
  // each cell 1/80 of its width and 1/25 of its height, as a VGA monitor shows the
  // text mode. The font is sized to the row height and squeezed to the cell width.
  let advancePerEm = 0;
  function layoutTextScreen() {
    const {width, height} = screen.getBoundingClientRect();
    if (width === 0 || height === 0) return;
    const rowHeight = height / 25;
    if (advancePerEm === 0) {
      const measure = document.createElement('canvas').getContext('2d');
      measure.font = '100px ' + getComputedStyle(textScreen).fontFamily;
      advancePerEm = measure.measureText('M'.repeat(80)).width / 8000;
    }
    const naturalWidth = 80 * advancePerEm * rowHeight;
    textScreen.style.fontSize = rowHeight + 'px';
    textScreen.style.lineHeight = rowHeight + 'px';
    textScreen.style.width = naturalWidth + 'px';
    // All 25 rows, though a pre shows no line after its last newline.
    textScreen.style.height = height + 'px';
    textScreen.style.transform = 'scaleX(' + (width / naturalWidth) + ')';
  }
  new ResizeObserver(() => {
    layoutTextScreen();
    layoutBeam();
    layoutTextPicture();
  }).observe(screen);

  // In a text mode the module's own picture of the text screen shows instead, in
  // the VGA's font with its cursor, spread over the box's device pixels; the
  // characters above stay in the page, unseen, for copying and for screen readers.
  const textPicture = document.getElementById('text-picture');
  let textDotsGiven = false;
  let textPictureStale = false;
  function layoutTextPicture() {
    if (!textDotsGiven || screen.classList.contains('graphics')) return;
    const box = screen.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const w = Math.round(box.width * ratio);
    const h = Math.round(box.height * ratio);
    if (w === 0 || h === 0) return;
    // On whole device pixels, one canvas pixel to each, so that no scaling blurs it.
    textPicture.style.left = (Math.round(box.x * ratio) / ratio - box.x) + 'px';
    textPicture.style.top = (Math.round(box.y * ratio) / ratio - box.y) + 'px';
    textPicture.style.width = (w / ratio) + 'px';
    textPicture.style.height = (h / ratio) + 'px';
    if (w === textPicture.width && h === textPicture.height && !textPictureStale) return;
    textPictureStale = false;
    Module._PageTextPicture(w, h);
  }
  function textScreenChanged() {
    textDotsGiven = true;
    textPictureStale = true;
    layoutTextPicture();
  }
  function drawTextPicture(heap, address, w, h) {
    textPicture.width = w;
    textPicture.height = h;
    const rgba = new ImageData(w, h);
    const grey = heap.subarray(address, address + w * h);
    for (let i = 0; i < grey.length; ++i) {
      rgba.data[i * 4] = rgba.data[i * 4 + 1] = rgba.data[i * 4 + 2] = grey[i];
      rgba.data[i * 4 + 3] = 255;
    }
    textPicture.getContext('2d').putImageData(rgba, 0, 0);
    status.textPicture = [w, h];
  }

  // The address's choices (?scale=sharp|whole, ?look=sharp|crt, ?pace=smooth|exact):
  // the index of the value given in values, 0 (the first, the default) when none
  // is given or, with a warning, for any other.
  function choice(name, values) {
    const given = new URLSearchParams(location.search).get(name);
    if (given === null) return 0;
    const index = values.indexOf(given);
    if (index < 0) console.warn(`zeltogram: ?${name} takes ${values.join(' or ')}, not '${given}'`);
    return Math.max(0, index);
  }
  const wholeScale = choice('scale', ['sharp', 'whole']) === 1;
  const crtLook = choice('look', ['sharp', 'crt']) === 1;
  status.scale = wholeScale ? 'whole' : 'sharp';
  status.look = crtLook ? 'crt' : 'sharp';

  // ?scale=whole: every VGA pixel the same block of whole device pixels, the block
  // the module's rule chooses (ChooseWholeScale) for the room above the line of
  // help, the box centred with black around it.
  // The module's rules can be asked once it runs: from its first call on.
  let moduleRuns = false;
  function layoutScreen() {
    if (!wholeScale || !moduleRuns) return;
    const ratio = window.devicePixelRatio || 1;
    const hint = fullscreenElement() !== null ? 0 : document.getElementById('hint').getBoundingClientRect().height;
    const packed = Module._PageWholeScale(Math.floor(window.innerWidth * ratio),
                                          Math.floor((window.innerHeight - hint) * ratio));
    const across = packed >> 8;
    const down = packed & 0xFF;
    screen.style.aspectRatio = 'auto';
    screen.style.width = (320 * across / ratio) + 'px';
    screen.style.height = (200 * down / ratio) + 'px';
    status.block = [across, down];
  }
  window.addEventListener('resize', layoutScreen);

  // ?look=crt: two canvases over the picture, a pixel wide and a row for each
  // device pixel row of the box, that scale the row to its level of the beam's
  // profile (BeamRows): the first black at the opacity that dims a darker row, the
  // second blended by colour dodge, a grey that divides a brighter row's colours
  // by one less itself; nothing where the box is too low for it, which the console
  // is told once each time it becomes so.
  const beam = document.getElementById('beam');
  const beamBright = document.getElementById('beam-bright');
  let beamRows = 0;
  let saidTooLow = false;
  function layoutBeam() {
    if (!crtLook || !moduleRuns) return;
    const rows = Math.round(screen.getBoundingClientRect().height * (window.devicePixelRatio || 1));
    if (rows === beamRows || rows === 0) return;
    beamRows = rows;
    const shown = Module._PageBeamLevel(rows, 0) >= 0;
    status.beamShown = shown;
    screen.classList.toggle('crt', shown);
    if (!shown) {
      if (!saidTooLow) {
        console.warn(`zeltogram: the crt look needs 600 screen rows for the picture's 200 lines, ${rows} here: ` +
                     'shown sharp');
      }
      saidTooLow = true;
      return;
    }
    saidTooLow = false;
    beam.width = 1;
    beam.height = rows;
    beamBright.width = 1;
    beamBright.height = rows;
    const context = beam.getContext('2d');
    const brightContext = beamBright.getContext('2d');
    const rowsImage = context.createImageData(1, rows);
    const brightImage = brightContext.createImageData(1, rows);
    for (let j = 0; j < rows; ++j) {
      const level = Module._PageBeamLevel(rows, j);
      rowsImage.data[j * 4 + 3] = level < 256 ? Math.round((256 - level) * 255 / 256) : 0;
      // Black leaves a row as it is; a grey g makes it 255 / (255 - g) as bright.
      const grey = level > 256 ? Math.round(255 * (1 - 256 / level)) : 0;
      brightImage.data.set([grey, grey, grey, 255], j * 4);
    }
    context.putImageData(rowsImage, 0, 0);
    brightContext.putImageData(brightImage, 0, 0);
  }

  function option(name) {
    const value = Number.parseInt(new URLSearchParams(location.search).get(name), 10);
    return Number.isFinite(value) && value > 0 && value <= 0x7FFFFFFF ? value : 0;
  }

  function drawFrame(heap, address) {
    // The frame's pixels stay where they are in the module's memory; the image is
    // a view of them, made again only if the memory moved.
    if (image === null || imageAddress !== address || image.data.buffer !== heap.buffer) {
      image = new ImageData(new Uint8ClampedArray(heap.buffer, address, 320 * 200 * 4), 320, 200);
      imageAddress = address;
    }
    context.putImageData(image, 0, 0);
  }

  function showVideoMode(mode, graphics) {
    status.mode = mode;
    if (graphics && listening && !wakeWanted) {
      wakeWanted = true;
      keepAwake();
    }
    screen.classList.toggle('graphics', graphics);
    moduleRuns = true;
    layoutScreen();
    layoutBeam();
    layoutTextPicture();
  }

  function showTextScreen(rows) {
    textScreen.textContent = rows;
  }

  function nextKeyEvent() {
    return queue.length > 0 ? queue.shift() : -1;
  }

  function publishStatus(frames, refreshHz, refreshesPerFrame, loopFps) {
    status.frames = frames;
    status.refreshHz = refreshHz;
    status.refreshesPerFrame = refreshesPerFrame;
    status.loopFps = loopFps;
  }

  function publishEnd(exitCode) {
    listening = false;
    queue.length = 0;
    // No key or tap ends anything now.
    document.querySelector('#hint span').textContent = 'The intro has ended; reload to play it again.';
    // Nothing plays now, and there is no frame left to keep.
    document.getElementById('keep-frame').hidden = true;
    letSleep();
    status.ended = true;
    status.exitCode = exitCode;
  }

  // A kept frame's file, downloaded as the browser downloads any file.
  function offerDownload(name, bytes) {
    const url = URL.createObjectURL(new Blob([bytes], {type: 'image/png'}));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function logConsole(text) {
    console.log(text.replace(/\n$/, ''));
  }

  // Served, the page is kept by its service worker and plays offline after one
  // visit; the one file has nothing to fetch.
  status.serviceWorker = 'none';
  if (!window.zgOneFile && window.isSecureContext && 'serviceWorker' in navigator) {
    navigator.serviceWorker.register('service-worker.js').then(() => {
      status.serviceWorker = 'registered';
    }, () => {
      status.serviceWorker = 'refused';
    });
  }

  return {option, choice, drawFrame, showVideoMode, showTextScreen, textScreenChanged, drawTextPicture,
          nextKeyEvent, publishStatus, publishEnd, offerDownload, logConsole};
})();
