// The page's service worker: after one visit the page, the machine and its demo load and play
// with no network. Every file of the site is fetched from the network when it can be (so a new
// build is seen at once) and kept; when the network fails the kept copy answers.
const CACHE = 'kestrix-site';
const FILES = [
  './',
  'index.html',
  'style.css',
  'main.js',
  'pacing.js',
  'link.js',
  'states.js',
  'audio-worklet.js',
  'fflate.js',
  'kestrix.js',
  'kestrix.wasm',
  'manifest.webmanifest',
  'icon.svg',
];

self.addEventListener('install', (e) => {
  e.waitUntil(
    caches
      .open(CACHE)
      .then((c) => c.addAll(FILES.map((f) => new Request(f, { cache: 'reload' }))))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));

// The site's own files and the page itself (under any query, such as ?frames=N); anything
// else (a cartridge fetched by ?cart=URL) goes to the network as usual.
function ours(url) {
  if (url.origin !== self.location.origin) return null;
  const scope = new URL(self.registration.scope);
  if (!url.pathname.startsWith(scope.pathname)) return null;
  const rest = url.pathname.slice(scope.pathname.length);
  if (rest === '') return './';
  return FILES.includes(rest) ? rest : null;
}

self.addEventListener('fetch', (e) => {
  if (e.request.method !== 'GET') return;
  const key = ours(new URL(e.request.url));
  if (!key) return;
  e.respondWith(
    (async () => {
      const cache = await caches.open(CACHE);
      try {
        const response = await fetch(e.request);
        if (response.ok) await cache.put(key, response.clone());
        return response;
      } catch (err) {
        const kept = await cache.match(key);
        if (kept) return kept;
        throw err;
      }
    })(),
  );
});
