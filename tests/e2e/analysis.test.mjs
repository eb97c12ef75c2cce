// The analysis worker inside the real web view: served from the asset table under our
// security policy, Essentia's WebAssembly compiled by the view's engine, and both kinds of
// request answered.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { inPage, pollPage, startConsole } from "./harness.mjs";

let run;
before(async () => {
  run = await startConsole();
});
after(async () => run.stop());

test("the analysis worker answers a rhythm and a key request in the console window", async () => {
  // The analyses run longer than one script call may on a busy machine: the page keeps
  // the outcome, and the test reads it when it is there.
  const started = await inPage(
    run.driver,
    `window.__analysis = (async () => {
     const worker = new Worker("/beat-worker.js", { type: "module" });
     const replies = [];
     const answered = (id) => new Promise((resolve, reject) => {
       worker.onerror = (event) => reject("worker failed: " + event.message);
       worker.onmessage = (event) => {
         replies.push(event.data.status);
         if (event.data.id !== id || event.data.status === "essentia") return;
         // The worker's own failure, in its words.
         if (event.data.status === "error") reject("request " + id + " failed: " + event.data.error);
         else resolve(event.data);
       };
     });
     // 20 s of a kick every 60 / 128 s from 0.5 s, at 44.1 kHz.
     const rate = 44100;
     const kicks = new Float32Array(rate * 20);
     for (let t = 0.5; t < 20; t += 60 / 128) {
       const from = Math.round(t * rate);
       for (let i = 0; i < rate * 0.25 && from + i < kicks.length; i++) {
         const s = i / rate;
         kicks[from + i] += 0.8 * Math.sin(2 * Math.PI * (50 * s + 1.5 * (1 - Math.exp(-s / 0.015)))) * Math.exp(-s / 0.12);
       }
     }
     let pending = answered(1);
     worker.postMessage({ id: 1, samples: kicks, duration: 20, referenceBpm: 128 }, [kicks.buffer]);
     const rhythm = await pending;
     // A minor (A2, A3, C4, E4) at the key request's 22,050 Hz.
     const chord = new Float32Array(22050 * 20);
     for (let i = 0; i < chord.length; i++) {
       for (const f of [110, 220, 261.63, 329.63]) chord[i] += 0.15 * Math.sin((2 * Math.PI * f * i) / 22050);
     }
     pending = answered(2);
     worker.postMessage({ id: 2, kind: "key", samples: chord, sampleRate: 22050 }, [chord.buffer]);
     const key = await pending;
     worker.terminate();
     // The worker's own policy allows the evaluation its library needs; the page's does not.
     let pageEvaluates = true;
     try { new Function("return 1")(); } catch { pageEvaluates = false; }
     const beat = 60 / 128;
     const offKick = (t) => { const d = (((t - 0.5) % beat) + beat) % beat; return Math.min(d, beat - d); };
     return { replies, bpm: rhythm.bpm, worst: Math.max(...rhythm.beats.map(offKick)), key: key.key, scale: key.scale, pageEvaluates };
     })().then((value) => ({ value }), (error) => ({ error: String(error) }));
     window.__analysis.then((outcome) => (window.__analysisOutcome = outcome));
     return true;`,
  );
  assert.equal(started.error, undefined, started.error);
  const result = await pollPage(
    run.driver,
    "return window.__analysisOutcome ?? null;",
    "the worker's answers",
    { timeoutMs: 150000, everyMs: 500 },
  );
  assert.equal(result.error, undefined, result.error);
  const { replies, bpm, worst, key, scale, pageEvaluates } = result.value;
  assert.deepEqual(replies, ["essentia", "done", "done"]);
  assert.equal(bpm, 128);
  assert.ok(worst <= 0.01, `a beat lies ${worst} s from the kicks`);
  assert.deepEqual([key, scale], ["A", "minor"]);
  assert.equal(pageEvaluates, false);
});
