// node page_files.mjs PAGE_DIR: what makes the served page installable and
// playable offline, written beside index.html, index.js and index.wasm (and the
// icons, drawn before): the web app manifest and the service worker, whose list
// of files carries a digest of them all, so that a new build replaces what a
// browser kept. Run by the page's build.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [pageDir] = process.argv.slice(2);
const icons = [192, 512];

const manifest = {
  name: 'zeltogram',
  short_name: 'zeltogram',
  description: 'A 1993 VGA intro: a picture, a scrolling message and a cycling palette.',
  start_url: './',
  scope: './',
  display: 'standalone',
  orientation: 'landscape',
  background_color: '#000000',
  theme_color: '#000000',
  icons: icons.map((size) => ({src: `icon-${size}.png`, sizes: `${size}x${size}`, type: 'image/png',
                               purpose: 'any'})),
};
fs.writeFileSync(path.join(pageDir, 'manifest.webmanifest'), JSON.stringify(manifest, null, 2) + '\n');

const files = ['index.html', 'index.js', 'index.wasm', 'manifest.webmanifest', ...icons.map((size) => `icon-${size}.png`)];
const digest = crypto.createHash('sha256');
for (const name of files) digest.update(fs.readFileSync(path.join(pageDir, name)));
const worker = fs.readFileSync(path.join(here, 'service_worker.js'), 'utf8')
  .replace('@VERSION@', () => digest.digest('hex').slice(0, 16))
  .replace('@FILES@', () => JSON.stringify(files));
fs.writeFileSync(path.join(pageDir, 'service-worker.js'), worker);
