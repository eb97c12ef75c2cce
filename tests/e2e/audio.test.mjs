// The web platform pieces the console relies on, inside the real web view and
// under its security policy: the keylock worklet loaded from our origin and
// rendered offline, and module workers.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { inPage, startConsole } from "./harness.mjs";

let run;
before(async () => {
  run = await startConsole();
});
after(async () => run.stop());

test("an OfflineAudioContext renders through the keylock worklet, unchanged at rate 1", async () => {
  const result = await inPage(
    run.driver,
    `const rate = 48000;
     const frames = rate / 2;
     const context = new OfflineAudioContext(2, frames + 1024, rate);
     const source = context.createBuffer(2, frames, rate);
     for (let c = 0; c < 2; c++) {
       const data = source.getChannelData(c);
       for (let i = 0; i < frames; i++) data[i] = Math.sin((2 * Math.PI * (220 + 110 * c) * i) / rate) * 0.5;
     }
     await context.audioWorklet.addModule("/keylock-processor.js");
     const node = new AudioWorkletNode(context, "keylock", { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
     node.connect(context.destination);
     const loaded = new Promise((resolve) => { node.port.onmessage = (e) => e.data?.type === "loaded" && resolve(); });
     const channels = [0, 1].map((c) => source.getChannelData(c).slice());
     node.port.postMessage({ type: "buffer", channels }, channels.map((channel) => channel.buffer));
     node.port.postMessage({ type: "start", id: 1, when: 0, offset: 0, loop: null });
     await loaded;
     // Hold the render at frame 0 so the worklet takes its messages first.
     context.suspend(0).then(() => context.resume());
     const out = await context.startRendering();
     let mismatches = 0;
     for (let c = 0; c < 2; c++) {
       const got = out.getChannelData(c);
       const want = source.getChannelData(c);
       for (let i = 0; i < frames; i++) if (got[i] !== want[i]) mismatches++;
     }
     return { mismatches, peak: Math.max(...out.getChannelData(0).subarray(0, 4800)) };`,
  );
  assert.equal(result.error, undefined, result.error);
  assert.equal(result.value.mismatches, 0);
  assert.ok(result.value.peak > 0.4);
});

/** Frequency from the rising zero crossings of `samples`, between the first and the last. */
function zeroCrossingHz(samples, rate) {
  const crossings = [];
  for (let i = 1; i < samples.length; i++) {
    if (samples[i - 1] < 0 && samples[i] >= 0)
      crossings.push(i - 1 + samples[i - 1] / (samples[i - 1] - samples[i]));
  }
  return ((crossings.length - 1) * rate) / (crossings.at(-1) - crossings[0]);
}

test("at rate 1.1 the keylock worklet keeps a 440 Hz tone at 440 Hz", async () => {
  const result = await inPage(
    run.driver,
    `const rate = 44100;
     const context = new OfflineAudioContext(2, rate * 1.5, rate);
     const tone = new Float32Array(rate * 2);
     for (let i = 0; i < tone.length; i++) tone[i] = 0.5 * Math.sin((2 * Math.PI * 440 * i) / rate);
     await context.audioWorklet.addModule("/keylock-processor.js");
     const node = new AudioWorkletNode(context, "keylock", { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
     node.parameters.get("playbackRate").value = 1.1;
     node.connect(context.destination);
     const loaded = new Promise((resolve) => { node.port.onmessage = (e) => e.data?.type === "loaded" && resolve(); });
     node.port.postMessage({ type: "buffer", channels: [tone] }, [tone.buffer]);
     node.port.postMessage({ type: "start", id: 1, when: 0, offset: 0, loop: null });
     await loaded;
     context.suspend(0).then(() => context.resume());
     const out = await context.startRendering();
     return { rate, middle: Array.from(out.getChannelData(0).subarray(rate * 0.25, rate * 1.25)) };`,
  );
  assert.equal(result.error, undefined, result.error);
  const hz = zeroCrossingHz(result.value.middle, result.value.rate);
  assert.ok(Math.abs(hz - 440) < 1, `the tone reads ${hz} Hz`);
});

test("a module worker runs and reaches our origin", async () => {
  const result = await inPage(
    run.driver,
    `// A blob worker's own address is blob:…, so our origin is named in full.
     const code = \`
       try {
         const r = await fetch("corvalane://localhost/favicon.svg");
         postMessage({ module: typeof import.meta.url === "string", status: r.status, text: (await r.text()).slice(0, 4) });
       } catch (error) { postMessage({ error: String(error) }); }\`;
     const worker = new Worker(URL.createObjectURL(new Blob([code], { type: "text/javascript" })), { type: "module" });
     const answer = await new Promise((resolve, reject) => { worker.onmessage = (e) => resolve(e.data); worker.onerror = (e) => reject(e.message); });
     worker.terminate();
     return answer;`,
  );
  assert.deepEqual(result, {
    value: { module: true, status: 200, text: "<svg" },
  });
});
