import type { Plugin } from 'vite';
import { defineConfig } from 'vite';

// The analysis worker, built after the page into dist/beat-worker.js: one self-contained
// module holding Essentia's WebAssembly inline (the library's ES build embeds its binary as
// base64), so the asset table serves it as one file. It is built on its own because
// Essentia's loader names Node modules in branches the browser never takes, and within the
// page's build their stand-ins would become a chunk shared with the page.
const WORKER = 'beat-worker';

/** Fails the build when the worker would import anything at run time. */
const selfContainedWorker: Plugin = {
  name: 'self-contained-worker',
  generateBundle(_, bundle) {
    const chunk = bundle[`${WORKER}.js`];
    if (chunk?.type !== 'chunk') this.error(`${WORKER}.js was not built`);
    else if (
      Object.keys(bundle).length > 1 ||
      chunk.imports.length ||
      chunk.dynamicImports.length
    ) {
      this.error(`${WORKER}.js must be one file: ${Object.keys(bundle).join(', ')}`);
    }
  },
};

export default defineConfig({
  root: import.meta.dirname,
  publicDir: false,
  logLevel: 'warn',
  plugins: [selfContainedWorker],
  build: {
    outDir: 'dist',
    // The page's build has just filled dist/.
    emptyOutDir: false,
    // Mostly Essentia's inline binary (about 2.6 MB of base64).
    chunkSizeWarningLimit: 4096,
    rolldownOptions: {
      input: { [WORKER]: `${import.meta.dirname}/analysis/worker/beatWorker.ts` },
      output: { entryFileNames: '[name].js' },
      // Essentia's loader names Node's modules and `module` in its Node branch; the stand-ins
      // are never reached in a worker, so the warnings about them say nothing.
      onLog(level, log, handler) {
        const essentiaLoader = /essentia-wasm\.es\.js/.test(`${log.id ?? ''} ${log.message}`);
        if (level === 'warn' && essentiaLoader) return;
        handler(level, log);
      },
    },
  },
});
