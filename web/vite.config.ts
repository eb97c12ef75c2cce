import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// The native shell embeds everything in dist/ and serves it from the web root,
// so keep Vite's default "/" base and hashed asset names.
// The keylock worklet is a second entry built into one self-contained file at the root
// under a fixed name, where the player loads it (decks/keylock/workletModule.ts). It must
// share no code at run time with the page, or it would import a shared chunk.
// The analysis worker is built after this, on its own (vite.worker.config.ts).
const WORKLET = 'keylock-processor';

/** Fails the build when the worklet would import a chunk shared with the page. */
const selfContainedWorklet: Plugin = {
  name: 'self-contained-worklet',
  generateBundle(_, bundle) {
    const chunk = bundle[`${WORKLET}.js`];
    if (chunk?.type === 'chunk' && chunk.imports.length > 0) {
      this.error(`${WORKLET}.js imports ${chunk.imports.join(', ')}; keep its code to itself`);
    }
  },
};

export default defineConfig({
  root: import.meta.dirname,
  publicDir: 'public',
  plugins: [selfContainedWorklet],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    rolldownOptions: {
      input: {
        index: `${import.meta.dirname}/index.html`,
        [WORKLET]: `${import.meta.dirname}/decks/keylock/worklet.ts`,
      },
      output: {
        entryFileNames: (chunk) =>
          chunk.name === WORKLET ? '[name].js' : 'assets/[name]-[hash].js',
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./vitest.setup.ts'],
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**'],
    restoreMocks: true,
    unstubGlobals: true,
    // jsdom renders of the whole console take seconds on a busy machine; a hang still fails.
    testTimeout: 30000,
  },
});
