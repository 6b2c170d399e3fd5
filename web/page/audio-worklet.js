// The page's sound output, on the browser's audio thread: plays the console's samples in the
// order they were made. The page posts each frame's samples as it makes them, 50 times a second
// but not evenly, and the audio device takes its samples in bursts (each of its callbacks renders
// a whole buffer at once), so playing starts once START_SECONDS of sound wait, or a device
// burst and BURST_MARGIN_SECONDS where that is more, and evens out that unsteady arrival. When
// none are left (the machine paused, or a stall) the output is silent until that much waits
// again; when more than MAX_SECONDS above the start wait (the page's clock ran ahead of the
// audio device's) the oldest are dropped, so the sound never lags the picture by more than that.
// Running dry while playing is a gap in the sound: each is said to the page ('dry'), which counts
// them; the page's own silences (a pause, rewind, fast forward) begin with a 'clear' instead.

const START_SECONDS = 0.06;
const BURST_MARGIN_SECONDS = 0.04; // two frames' worth beyond a device burst
const MAX_SECONDS = 0.15;

class KestrixOutput extends AudioWorkletProcessor {
  // options.processorOptions.burstSeconds: the audio device's burst (the context's baseLatency).
  constructor(options) {
    super();
    this.chunks = []; // Float32Arrays waiting to be played
    this.offset = 0; // samples of chunks[0] already played
    this.queued = 0; // samples waiting in all
    const burst = options?.processorOptions?.burstSeconds || 0;
    const start = Math.max(START_SECONDS, burst + BURST_MARGIN_SECONDS);
    this.startQueued = Math.round(sampleRate * start);
    this.maxQueued = Math.round(sampleRate * (start + MAX_SECONDS - START_SECONDS));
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
    if (this.playing && this.queued === 0) {
      this.playing = false;
      this.port.postMessage('dry');
    }
    out.fill(0, i);
    return true;
  }
}

registerProcessor('kestrix-output', KestrixOutput);
