// Which renderer draws terminals. WebGL draws a busy screen for a fraction of the DOM renderer's cost on
// real graphics; on a software rasteriser (SwiftShader, llvmpipe) each frame costs the CPU more than the DOM
// renderer does, so there the DOM renderer stays. `korvel.terminalRenderer` in local storage overrides the
// choice ("webgl" or "dom"), for measuring one against the other.
export type RendererKind = 'webgl' | 'dom';

export interface GraphicsInfo {
  webgl2: boolean;
  // The GL renderer's name where the web view tells it, else ''.
  renderer: string;
}

const SOFTWARE = /swiftshader|llvmpipe|softpipe|software|lavapipe/i;

export function chooseRenderer(graphics: GraphicsInfo, override: string | null): RendererKind {
  if (!graphics.webgl2) return 'dom';
  if (override === 'webgl' || override === 'dom') return override;
  return SOFTWARE.test(graphics.renderer) ? 'dom' : 'webgl';
}
