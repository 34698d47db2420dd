// Keeps the site for offline use: the page and its core module are
// fetched into a cache when the service worker installs, and everything is
// served from it first. The photo module (HEIF, AVIF, JPEG XL) is not
// fetched ahead, as it is most of the site's size: it is kept the first
// time a picture needs it. The list and the version are filled in by
// web/make-site.js; a new version drops the old cache.
"use strict";
const kVersion = "@VERSION@";
const kFiles = @FILES@;
const kCache = `tavrel-${kVersion}`;

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names.filter((n) => n.startsWith("tavrel-") && n !== kCache).map((n) => caches.delete(n))))
      .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  event.respondWith(caches.match(event.request, { ignoreSearch: true }).then((hit) => hit || fetchAndKeep(event.request)));
});

async function fetchAndKeep(request) {
  const response = await fetch(request);
  if (response.ok && new URL(request.url).origin === self.location.origin) {
    const cache = await caches.open(kCache);
    await cache.put(request, response.clone());
  }
  return response;
}
