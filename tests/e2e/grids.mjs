// Known beat grids for generated tracks in the end-to-end tests and benchmarks, handed to
// a deck through its automation probe as the analysis would supply them.

// Page code: a grid for a deck's track (bpm, bars from `downbeat`) with a three-band
// overview of `points` values a second (the page analysis makes 200) peaking on every beat.
export const withGrid = (deck, bpm, downbeat, points = 200) => `
  const probe = window.__corvalaneDecks.${deck};
  const duration = probe.state().duration;
  const beat = 60 / ${bpm};
  const beats = [];
  for (let k = 0; ${downbeat} + k * beat <= duration; k++) beats.push(${downbeat} + k * beat);
  const points = Math.round(duration * ${points});
  const level = (scale, decay) => Array.from({ length: points }, (_, i) => {
    const t = (i / points) * duration - ${downbeat};
    const since = ((t % beat) + beat) % beat;
    return scale * Math.exp(-since / decay) * (Math.floor(t / beat) % 4 === 0 ? 1 : 0.7);
  });
  probe.setAnalysis({ bpm: ${bpm}, downbeat: ${downbeat}, duration, beats,
    downbeats: beats.filter((_, k) => k % 4 === 0), engine: "METER LINE", confidence: 99,
    bands: { low: level(1, 0.12), mid: level(0.6, 0.05), high: level(0.4, 0.02) } }, "READY");
  return probe.snapshot();`;
