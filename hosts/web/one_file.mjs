// node one_file.mjs PAGE_DIR OUT: the page as one self-contained file that plays
// when opened straight from the disk (file://), with no server: PAGE_DIR's
// index.html with its script and its WebAssembly (the data files inside it) in
// the file. The module is gzipped and base64-encoded; the browser's own
// DecompressionStream unpacks it and hands it to the script as Module.wasmBinary,
// so nothing is fetched. The script then runs as the served page's does, as a
// classic script of the document. Run by the page's build.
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

const start = `<script type="text/plain" id="zg-script">${script}</script>
<script type="application/octet-stream" id="zg-wasm">${packed}</script>
<script>
(async () => {
  const text = (id) => document.getElementById(id).textContent;
  const packed = Uint8Array.from(atob(text('zg-wasm')), (c) => c.charCodeAt(0));
  const unpacked = new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'));
  window.Module = {wasmBinary: await new Response(unpacked).arrayBuffer()};
  const script = document.createElement('script');
  script.textContent = text('zg-script');
  document.body.appendChild(script);
})();
</script>`;

const tag = /<script[^>]*\ssrc="index\.js"[^>]*><\/script>/;
if (!tag.test(html)) throw new Error('index.html does not load index.js');
fs.writeFileSync(out, html.replace(tag, () => start));
