import { describe, expect, it } from 'vitest';
import { chooseRenderer } from './rendererChoice';

describe('chooseRenderer', () => {
  it.each([
    [{ webgl2: true, renderer: 'ANGLE (NVIDIA GeForce RTX 3060)' }, null, 'webgl'],
    [{ webgl2: true, renderer: '' }, null, 'webgl'],
    [{ webgl2: true, renderer: 'ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)))' }, null, 'dom'],
    [{ webgl2: true, renderer: 'llvmpipe (LLVM 15.0.6, 256 bits)' }, null, 'dom'],
    [{ webgl2: true, renderer: 'llvmpipe (LLVM 15.0.6, 256 bits)' }, 'webgl', 'webgl'],
    [{ webgl2: true, renderer: 'Mesa Intel(R) UHD Graphics' }, 'dom', 'dom'],
    [{ webgl2: false, renderer: '' }, 'webgl', 'dom'],
    [{ webgl2: true, renderer: 'AMD Radeon' }, 'bogus', 'webgl'],
  ] as const)('%o with override %s draws with %s', (graphics, override, want) => {
    expect(chooseRenderer(graphics, override)).toBe(want);
  });
});
