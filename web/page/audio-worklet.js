// The page's sound output, on the browser's audio thread: plays the console's samples in the
// order they were made. The page posts each frame's samples as it makes them, one or two frames
// at each of the browser's display callbacks, so playing starts once START_SECONDS of sound wait
// and evens out that unsteady arrival. When none are left (the machine paused, or a stall) the
// output is silent until that much waits again; when more than MAX_SECONDS wait (the page's
// clock ran ahead of the audio device's) the oldest are dropped, so the sound never lags the
// picture by more than that.

const START_SECONDS = 0.06;
const MAX_SECONDS = 0.15;

class KestrixOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = []; // Float32Arrays waiting to be played
    this.offset = 0; // samples of chunks[0] already played
    this.queued = 0; // samples waiting in all
    this.startQueued = Math.round(sampleRate * START_SECONDS);
    this.maxQueued = Math.round(sampleRate * MAX_SECONDS);
    this.playing = false;
    this.port.onmessage = (e) => this.take(e.data);
  }

  take(chunk) {
    if (chunk === 'clear') {
      this.chunks = [];
      this.offset = this.queued = 0;
      this.playing = false;
      return;
    }
    this.chunks.push(chunk);
    this.queued += chunk.length;
    while (this.queued > this.maxQueued && this.chunks.length > 1) {
      this.queued -= this.chunks[0].length - this.offset;
      this.chunks.shift();
      this.offset = 0;
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.queued >= this.startQueued) this.playing = true;
    let i = 0;
    while (this.playing && i < out.length && this.chunks.length) {
      const chunk = this.chunks[0];
      const n = Math.min(out.length - i, chunk.length - this.offset);
      out.set(chunk.subarray(this.offset, this.offset + n), i);
      i += n;
      this.offset += n;
      this.queued -= n;
      if (this.offset === chunk.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    if (this.queued === 0) this.playing = false;
    out.fill(0, i);
    return true;
  }
}

registerProcessor('kestrix-output', KestrixOutput);
