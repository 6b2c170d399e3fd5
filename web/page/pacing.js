// Frame pacing for the page: the console makes one frame per 20 ms of the page's clock. The page
// wakes on a timer aimed at the next frame's time (nextIn), but a timer can come late or early;
// at each call the pacer says how many whole frames are due on the page's clock. After a stall it lets
// the machine catch up by at most MAX_CATCH_UP frames in one call; frames owed beyond that are
// dropped (counted, and the clock moved on), so the machine never races to make up lost time.

export const FRAME_MS = 20;
export const MAX_CATCH_UP = 5;

export class FramePacer {
  constructor(now) {
    this.dropped = 0; // frames given up after stalls, since the page started
    this.restart(now);
  }

  // Starts counting afresh from now: after a pause, nothing is owed for the time it lasted.
  restart(now) {
    this.epoch = now;
    this.made = 0; // frames made since the epoch
  }

  // Frames to make now; the caller makes them all and reports them with made().
  due(now) {
    let owed = Math.floor((now - this.epoch) / FRAME_MS) - this.made;
    if (owed > MAX_CATCH_UP) {
      const lost = owed - MAX_CATCH_UP;
      this.dropped += lost;
      this.epoch += lost * FRAME_MS;
      owed = MAX_CATCH_UP;
    }
    return Math.max(owed, 0);
  }

  ran(frames) {
    this.made += frames;
  }

  // Milliseconds from now until the next frame is due; 0 while one is owed.
  nextIn(now) {
    return Math.max(0, this.epoch + (this.made + 1) * FRAME_MS - now);
  }
}

// Frames per second over a sliding window of the page's clock. Until a whole window has passed
// since the start (or a clear), the rate is over the time there has been; before the first
// fifth of a window there is no rate yet.
export class RateMeter {
  constructor(windowMs = 1000) {
    this.windowMs = windowMs;
    this.clear();
  }

  add(now, frames) {
    if (this.since === null) this.since = now;
    for (let i = 0; i < frames; i++) this.times.push(now);
    this.forget(now);
  }

  // Frames made in the latest window, per second; null while there is too little to tell.
  rate(now) {
    if (this.since === null || now - this.since < this.windowMs / 5) return null;
    this.forget(now);
    return (this.times.length * 1000) / Math.min(this.windowMs, now - this.since);
  }

  clear() {
    this.times = [];
    this.since = null;
  }

  forget(now) {
    while (this.times.length && this.times[0] <= now - this.windowMs) this.times.shift();
  }
}
