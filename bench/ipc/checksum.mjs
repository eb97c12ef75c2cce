// The checksum both sides compute: Node over the file it wrote, the page over
// the ArrayBuffer it received. Its source text is sent into the page as is, so
// the two are one function. Fletcher-style sums over 32-bit words, so that
// lost, changed and reordered words all show; four independent lanes let the
// JIT overlap them, which keeps the check from dominating the timing.
export function checksum(buffer) {
  const words = new Int32Array(buffer, 0, buffer.byteLength >>> 2);
  const bytes = new Uint8Array(buffer);
  const lanes = words.length & ~3;
  let a0 = 0,
    a1 = 0,
    a2 = 0,
    a3 = 0;
  let b0 = 0,
    b1 = 0,
    b2 = 0,
    b3 = 0;
  for (let i = 0; i < lanes; i += 4) {
    a0 = (a0 + words[i]) | 0;
    b0 = (b0 + a0) | 0;
    a1 = (a1 + words[i + 1]) | 0;
    b1 = (b1 + a1) | 0;
    a2 = (a2 + words[i + 2]) | 0;
    b2 = (b2 + a2) | 0;
    a3 = (a3 + words[i + 3]) | 0;
    b3 = (b3 + a3) | 0;
  }
  for (let i = lanes * 4; i < bytes.length; i++) {
    a0 = (a0 + bytes[i]) | 0;
    b0 = (b0 + a0) | 0;
  }
  const sums = [a0, a1, a2, a3, b0, b1, b2, b3].map((sum) => (sum >>> 0).toString(16));
  return `${buffer.byteLength}:${sums.join('.')}`;
}
