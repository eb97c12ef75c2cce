import { describe, expect, it } from 'vitest';
import { createFrameStore, nextVisualState } from './frameAnalyser';
import { bytesToBase64, INITIAL_VISUAL_STATE, type VisualFrame } from './visualFrame';

const bytes = (length: number, value: number) => bytesToBase64(new Uint8Array(length).fill(value));
const frame = (change: Partial<VisualFrame> = {}): VisualFrame => ({
  ...INITIAL_VISUAL_STATE,
  spectrum: bytes(1024, 200),
  waveform: bytes(2048, 90),
  fftSize: 2048,
  sentAt: 0,
  outputLatencyMs: 0,
  ...change,
});

function read(store: ReturnType<typeof createFrameStore>) {
  const { analyser } = store;
  const spectrum = new Uint8Array(analyser.frequencyBinCount);
  const waveform = new Uint8Array(analyser.fftSize);
  analyser.getByteFrequencyData(spectrum);
  analyser.getByteTimeDomainData(waveform);
  return { bins: analyser.frequencyBinCount, fftSize: analyser.fftSize, spectrum, waveform };
}

describe('the frame analyser', () => {
  it('reads like a real analyser of the frames', () => {
    const store = createFrameStore();
    expect(read(store)).toMatchObject({ bins: 1024, fftSize: 2048 });
    expect(store.apply(frame())).toBe(true);
    const seen = read(store);
    expect(seen.spectrum.every((v) => v === 200)).toBe(true);
    expect(seen.waveform.every((v) => v === 90)).toBe(true);
    // A shorter target gets the first bytes; a longer one keeps its tail.
    const long = new Uint8Array(1500).fill(7);
    store.analyser.getByteFrequencyData(long);
    expect([long[1023], long[1024], long[1499]]).toEqual([200, 7, 7]);
  });

  it('resizes to an FFT size of 1,024: 512 bins and 1,024 samples', () => {
    const store = createFrameStore();
    expect(
      store.apply(frame({ fftSize: 1024, spectrum: bytes(512, 3), waveform: bytes(1024, 4) })),
    ).toBe(true);
    const seen = read(store);
    expect(seen).toMatchObject({ bins: 512, fftSize: 1024 });
    expect(seen.spectrum.length).toBe(512);
    expect(seen.waveform.every((v) => v === 4)).toBe(true);
  });

  it.each([
    ['fftSize 3,000', { fftSize: 3000 }],
    ['fftSize 16', { fftSize: 16 }],
    ['fftSize 65,536', { fftSize: 65536 }],
    ['fftSize NaN', { fftSize: NaN }],
    ['fftSize "2048"', { fftSize: '2048' as unknown as number }],
    ['a spectrum "%%%"', { spectrum: '%%%' }],
    ['a waveform that is no text', { waveform: null as unknown as string }],
  ])('drops a frame with %s whole', (_, change) => {
    const store = createFrameStore();
    store.apply(frame({ spectrum: bytes(1024, 11), waveform: bytes(2048, 12) }));
    expect(
      store.apply(frame({ spectrum: bytes(1024, 50), waveform: bytes(2048, 60), ...change })),
    ).toBe(false);
    const seen = read(store);
    expect(seen).toMatchObject({ bins: 1024, fftSize: 2048 });
    expect(seen.spectrum.every((v) => v === 11)).toBe(true);
    expect(seen.waveform.every((v) => v === 12)).toBe(true);
  });

  it('silence is a flat spectrum and a centred waveform', () => {
    const store = createFrameStore();
    store.apply(frame());
    store.silence();
    const seen = read(store);
    expect(seen.spectrum.every((v) => v === 0)).toBe(true);
    expect(seen.waveform.every((v) => v === 128)).toBe(true);
  });
});

describe('the state the stage renders', () => {
  it.each([
    ['a crossfader move of 0.3 keeps the state', { mix: 50.3 }, true],
    ['one of 0.5 replaces it', { mix: 50.5 }, false],
    ['one of −0.5 too', { mix: 49.5 }, false],
    ['a new scene', { kind: 'flow' as const }, false],
    ['a new tempo', { bpm: 128 }, false],
    ['a new title', { title: 'SONG' }, false],
    ['a key hue', { accentHue: 0 }, false],
    ['the same frame again', {}, true],
  ])('%s', (_, change, same) => {
    const previous = { ...INITIAL_VISUAL_STATE };
    const next = nextVisualState(previous, frame(change));
    expect(next === previous).toBe(same);
    if (!same) expect(next).toMatchObject(change);
  });
});
