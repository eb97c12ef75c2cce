// Generated tracks for the end-to-end tests and benchmarks: a stereo 16-bit WAV of a pure
// tone, put into a crate of a temporary HOME.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

/** A RIFF WAV of a sine at `frequency` Hz, half scale, on both channels. */
export function toneWav({ seconds, frequency = 440, rate = 44100 }) {
  const frames = Math.round(seconds * rate);
  const bytes = Buffer.alloc(44 + frames * 4);
  bytes.write("RIFF", 0);
  bytes.writeUInt32LE(36 + frames * 4, 4);
  bytes.write("WAVEfmt ", 8);
  bytes.writeUInt32LE(16, 16); // format chunk size
  bytes.writeUInt16LE(1, 20); // PCM
  bytes.writeUInt16LE(2, 22); // channels
  bytes.writeUInt32LE(rate, 24);
  bytes.writeUInt32LE(rate * 4, 28); // bytes per second
  bytes.writeUInt16LE(4, 32); // bytes per frame
  bytes.writeUInt16LE(16, 34); // bits per sample
  bytes.write("data", 36);
  bytes.writeUInt32LE(frames * 4, 40);
  for (let i = 0; i < frames; i++) {
    const value = Math.round(
      Math.sin((2 * Math.PI * frequency * i) / rate) * 16384,
    );
    bytes.writeInt16LE(value, 44 + i * 4);
    bytes.writeInt16LE(value, 46 + i * 4);
  }
  return bytes;
}

/** Writes a tone track into crate `crate` of the library under `home`. */
export function addToneTrack(home, crate, track, options) {
  const folder = path.join(home, "Music", "Corvalane Crates", crate);
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, track), toneWav(options));
}

/** Page code: waits for the deck probes, loads a crate track onto a deck, waits for it. */
export const loadOnDeck = (deck, crate, track) => `
  const wait = async (test, what) => {
    for (let i = 0; i < 200; i++) { const value = test(); if (value) return value; await new Promise((r) => setTimeout(r, 50)); }
    throw new Error("timed out waiting for " + what);
  };
  const decks = await wait(() => window.__corvalaneDecks?.load && window.__corvalaneDecks.${deck} && window.__corvalaneDecks, "the deck probes");
  await decks.load(${JSON.stringify(deck)}, ${JSON.stringify(crate)}, ${JSON.stringify(track)});
  await wait(() => decks.${deck}.state().loaded, "the decoded track");
  await wait(() => decks.${deck}.context()?.state === "running", "running audio");
  return decks.${deck}.state();`;
