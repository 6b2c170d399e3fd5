// Save states kept in the browser: IndexedDB holds one record per slot, kept across visits. A
// record is the machine's own save state with what the slot list shows of it: the cartridge's
// name and CRC-32 and when it was saved. The machine itself checks that a state belongs to the
// running cartridge when it loads one.

const DB = 'kestrix';
const STORE = 'states';

let opened = null;

function db() {
  if (!opened) {
    opened = new Promise((resolve, reject) => {
      const req = indexedDB.open(DB, 1);
      req.onupgradeneeded = () => req.result.createObjectStore(STORE);
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    opened.catch(() => {
      opened = null;
    });
  }
  return opened;
}

function request(mode, act) {
  return db().then(
    (d) =>
      new Promise((resolve, reject) => {
        const t = d.transaction(STORE, mode);
        const req = act(t.objectStore(STORE));
        t.oncomplete = () => resolve(req.result);
        t.onerror = t.onabort = () => reject(t.error || req.error);
      }),
  );
}

// { state: Uint8Array, cartridge, crc, saved (ms since 1970), frame } or undefined.
export function loadSlot(slot) {
  return request('readonly', (s) => s.get(slot));
}

export function saveSlot(slot, record) {
  return request('readwrite', (s) => s.put(record, slot));
}

// Every slot's record but the state itself, by slot.
export async function slotList() {
  const records = await request('readonly', (s) => s.getAll());
  const keys = await request('readonly', (s) => s.getAllKeys());
  const out = new Map();
  keys.forEach((k, i) => out.set(k, { cartridge: records[i].cartridge, crc: records[i].crc, saved: records[i].saved }));
  return out;
}
