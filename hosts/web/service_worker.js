// The served page's service worker: keeps the page's files, so that after one
// visit it opens and plays with no network. The files are taken from the cache
// first; a new build of the page brings a new list (its version below changes),
// whose files replace the old ones once this worker is installed.
'use strict';
const VERSION = '@VERSION@';
const FILES = @FILES@;
const CACHE = `zeltogram-${VERSION}`;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('zeltogram-') && name !== CACHE)
                                      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The page's address options (?scale=whole and so on) open the same page, and so
// does its folder's own address, the one it is installed under.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.open(CACHE).then(async (cache) => {
    const kept = await cache.match(event.request, {ignoreSearch: true}) ||
                 (event.request.mode === 'navigate' ? await cache.match('index.html') : undefined);
    return kept || fetch(event.request);
  }));
});
