// Screenshots of the whole X screen as PPM (fast: PNG-encoding a busy 1920×1080 shot
// takes over a second) and what the projector check measures in them.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";

/** Captures the screen into `file` (PPM). */
export function captureScreen(file) {
  execFileSync("import", ["-window", "root", "-depth", "8", `ppm:${file}`]);
  return file;
}

/** A binary PPM (P6, 8 bits) as {width, height, data}. */
export function readPpm(file) {
  const bytes = readFileSync(file);
  let at = 0;
  const fields = [];
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(bytes[at]))) at++;
    if (bytes[at] === 0x23) {
      while (bytes[at] !== 0x0a) at++;
      continue;
    }
    let token = "";
    while (!/\s/.test(String.fromCharCode(bytes[at])))
      token += String.fromCharCode(bytes[at++]);
    fields.push(token);
  }
  at++;
  if (fields[0] !== "P6" || fields[3] !== "255")
    throw new Error(`${file}: not an 8-bit P6 PPM`);
  return {
    width: Number(fields[1]),
    height: Number(fields[2]),
    data: bytes.subarray(at),
  };
}

/** Relative luminance 0..1 of every 4th pixel in both directions. */
export function lumaSamples({ width, height, data }) {
  const out = [];
  for (let y = 0; y < height; y += 4) {
    for (let x = 0; x < width; x += 4) {
      const i = 3 * (y * width + x);
      out.push(
        (0.2126 * data[i] + 0.7152 * data[i + 1] + 0.0722 * data[i + 2]) / 255,
      );
    }
  }
  return Float32Array.from(out);
}

export const mean = (values) =>
  values.reduce((sum, v) => sum + v, 0) / values.length;

/** Mean absolute change between two luma samplings. */
export function meanChange(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; i++) sum += Math.abs(a[i] - b[i]);
  return sum / a.length;
}

/** Share of sampled pixels that differ from the stage's background (#050506) visibly. */
export function drawnShare({ width, height, data }) {
  let drawn = 0;
  let count = 0;
  for (let y = 0; y < height; y += 4) {
    for (let x = 0; x < width; x += 4) {
      const i = 3 * (y * width + x);
      const d =
        Math.abs(data[i] - 5) +
        Math.abs(data[i + 1] - 5) +
        Math.abs(data[i + 2] - 6);
      if (d > 24) drawn++;
      count++;
    }
  }
  return drawn / count;
}

/** Writes a PPM back out (for a montage). */
export function writePpm(file, { width, height, data }) {
  writeFileSync(
    file,
    Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), data]),
  );
}
