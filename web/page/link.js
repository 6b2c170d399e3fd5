// Links that carry a cartridge: the image raw-deflated and written as base64url without padding
// in the fragment, #cart=..., so that the link alone plays it, with no server to hold the file.
// The fragment never reaches a server; the page reads it and runs the bytes in its emulator,
// where a cartridge is data, and nothing from it reaches the page as HTML.

export const PREFIX = '#cart=';
// The longest link the page makes: 32 K characters. Longer ones are not kept whole everywhere
// (some browsers' address bars, mail and chat programs cut them); a 32 KB cartridge that packs
// badly needs more.
export const MAX_LINK = 32768;

export async function deflateRaw(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// Unpacks at most max bytes; a stream that would give more is refused (a small link must not
// be able to fill the memory), as is one that is not raw deflate.
export async function inflateRaw(bytes, max) {
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  const parts = [];
  let total = 0;
  for (;;) {
    let step;
    try {
      step = await reader.read();
    } catch {
      throw new Error('its data is damaged (not a packed cartridge)');
    }
    if (step.done) break;
    total += step.value.length;
    if (total > max) {
      reader.cancel().catch(() => {});
      throw new Error(`it unpacks to more than the ${max.toLocaleString('en')} bytes a cartridge holds`);
    }
    parts.push(step.value);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

export function toBase64Url(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function fromBase64Url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) throw new Error('it is not written in base64url');
  const b = atob(text.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - (text.length % 4)) % 4));
  const out = new Uint8Array(b.length);
  for (let i = 0; i < b.length; i++) out[i] = b.charCodeAt(i);
  return out;
}

// The link to a cartridge: the page's address without its query or fragment, and the image.
export async function linkTo(bytes) {
  return `${location.origin}${location.pathname}${PREFIX}${toBase64Url(await deflateRaw(bytes))}`;
}

// The cartridge in a fragment, or null when the fragment names none; throws with the reason
// when it cannot be one.
export async function cartridgeIn(hash, max) {
  if (!hash.startsWith(PREFIX)) return null;
  const packed = fromBase64Url(hash.slice(PREFIX.length));
  if (packed.length === 0) throw new Error('it holds no cartridge');
  const bytes = await inflateRaw(packed, max);
  if (bytes.length === 0) throw new Error('its cartridge is empty');
  return bytes;
}
