import { defineConfig } from 'vitest/config';

// The native shell embeds everything in dist/ and serves it from the web root,
// so keep Vite's default "/" base and hashed asset names.
export default defineConfig({
  root: import.meta.dirname,
  publicDir: 'public',
  build: { outDir: 'dist', emptyOutDir: true },
  test: {
    environment: 'jsdom',
    setupFiles: ['./vitest.setup.ts'],
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**'],
    restoreMocks: true,
    unstubGlobals: true,
  },
});
