// node one_file.mjs PAGE_DIR OUT: the page as one self-contained file that plays
// when opened straight from the disk (file://), with no server: PAGE_DIR's
// index.html with its script and its WebAssembly (the data files inside it) in
// the file. The module is gzipped and base64-encoded; the browser's own
// DecompressionStream unpacks it and hands it to the script as Module.wasmBinary,
// so nothing is fetched. The script then runs as the served page's does, as a
// classic script of the document. A damaged copy says so instead of playing.
// Run by the page's build.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [pageDir, out] = process.argv.slice(2);
const html = fs.readFileSync(path.join(pageDir, 'index.html'), 'utf8');
const script = fs.readFileSync(path.join(pageDir, 'index.js'), 'utf8');
const wasm = fs.readFileSync(path.join(pageDir, 'index.wasm'));

// The script is kept as the text of an inert script element, which ends at the
// first "</script" and changes how it is read after a "<!--".
for (const mark of ['</script', '<!--']) {
  if (script.toLowerCase().includes(mark)) throw new Error(`index.js holds "${mark}": it cannot be inlined`);
}
// Node's gzip writes no name and no time: the same module gives the same file.
const packed = zlib.gzipSync(wasm, {level: 9}).toString('base64');

// The HTML parser reads a line break as CR LF or CR as one LF; the page checks
// its parts as it reads them.
const asParsed = (text) => text.replace(/\r\n?/g, '\n');
// FNV-1a over the text's UTF-16 units, as the page computes it: enough to tell a
// damaged copy (cut short, or changed on its way) from the file as built.
function digest(text) {
  let hash = 0x811C9DC5;
  for (let i = 0; i < text.length; ++i) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return hash >>> 0;
}
const expected = {script: [asParsed(script).length, digest(asParsed(script))], wasm: [packed.length, digest(packed)]};

// The loader comes before the parts it checks, so that it runs however short the
// file was cut: once the document is read, a part missing, of another length or
// digest says the file is damaged, and the intro is not offered.
const start = `<script>
(() => {
  'use strict';
  const expected = ${JSON.stringify(expected)};
  const digest = (text) => {
    let hash = 0x811C9DC5;
    for (let i = 0; i < text.length; ++i) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
    return hash >>> 0;
  };
  const refuse = (why, hint) => {
    window.zeltogram = {damaged: true, ended: false, frames: 0, why};
    const note = document.getElementById('note');
    note.textContent = why;
    note.hidden = false;
    document.querySelector('#hint span').textContent = hint;
    for (const button of document.querySelectorAll('#hint button')) button.hidden = true;
  };
  const damaged = () => refuse('This file is damaged (cut short or changed since it was made): download it again.',
                               'The file is damaged; download it again.');
  const start = async () => {
    const text = (id) => document.getElementById(id)?.textContent ?? null;
    const parts = {script: text('zg-script'), wasm: text('zg-wasm')};
    for (const [name, [length, hash]] of Object.entries(expected)) {
      if (parts[name] === null || parts[name].length !== length || digest(parts[name]) !== hash) return damaged();
    }
    if (typeof DecompressionStream !== 'function') {
      return refuse('This browser cannot unpack the intro from a single file: open the page from its web server, ' +
                    'or in a newer browser.', 'This browser cannot play the page as one file.');
    }
    let wasmBinary;
    try {
      const packed = Uint8Array.from(atob(parts.wasm), (c) => c.charCodeAt(0));
      const unpacked = new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'));
      wasmBinary = await new Response(unpacked).arrayBuffer();
    } catch (error) {
      return damaged();
    }
    window.zgOneFile = true;
    window.Module = {wasmBinary};
    const script = document.createElement('script');
    script.textContent = parts.script;
    document.body.appendChild(script);
  };
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start);
  } else {
    start();
  }
})();
</script>
<script type="text/plain" id="zg-script">${script}</script>
<script type="application/octet-stream" id="zg-wasm">${packed}</script>`;

const tag = /<script[^>]*\ssrc="index\.js"[^>]*><\/script>/;
if (!tag.test(html)) throw new Error('index.html does not load index.js');
// The served page's links to its manifest and icons have nothing to point at
// beside the one file.
const served = /<link rel="(manifest|apple-touch-icon)"[^>]*>\n?/g;
fs.writeFileSync(out, html.replace(served, '').replace(tag, () => start));
