// How much later than its nominal time a feedback loop comes round. Engines may add a
// render quantum to a delay inside a cycle; echoes subtract it so they land on the beat.

/** The probe: an impulse into a delay of this length (s) that feeds itself back. */
const PROBE_DELAY = 0.05;
const PROBE_FEEDBACK = 0.9;
const PROBE_SECONDS = 0.25;
/** Samples above this count as a pass of the impulse. */
const PEAK = 0.3;
/** Frames of one render quantum: the fallback when nothing can be measured. */
const RENDER_QUANTUM = 128;

/** Seconds a feedback cycle adds beyond its delay time, measured offline at `sampleRate`. */
export async function measureLoopLatency(sampleRate: number): Promise<number> {
  const fallback = RENDER_QUANTUM / sampleRate;
  try {
    const context = new OfflineAudioContext(1, Math.round(PROBE_SECONDS * sampleRate), sampleRate);
    const impulse = context.createBuffer(1, 1, sampleRate);
    impulse.getChannelData(0)[0] = 1;
    const source = context.createBufferSource();
    source.buffer = impulse;
    const delay = context.createDelay(1);
    delay.delayTime.value = PROBE_DELAY;
    const feedback = context.createGain();
    feedback.gain.value = PROBE_FEEDBACK;
    source.connect(delay);
    delay.connect(context.destination);
    delay.connect(feedback);
    feedback.connect(delay);
    source.start(0);
    const rendered = (await context.startRendering()).getChannelData(0);
    const peaks: number[] = [];
    for (let frame = 0; frame < rendered.length && peaks.length < 2; frame += 1) {
      if (Math.abs(rendered[frame]) > PEAK) peaks.push(frame);
    }
    if (peaks.length < 2) return fallback;
    return Math.max(0, peaks[1] - peaks[0] - PROBE_DELAY * sampleRate) / sampleRate;
  } catch {
    return fallback;
  }
}
