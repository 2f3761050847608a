import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [react()],
  // Absolute asset URLs: every unknown path answers index.html, so a relative script URL on a deep route
  // would get the page back instead of the script.
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The program embeds every file of dist; source maps would only make it larger.
    sourcemap: false,
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
  },
});
