// The few host facilities the DOM-free logic may use. Browsers, workers and Node all have them; declaring
// just these, instead of taking the DOM library, keeps everything else of the DOM out of logic/. Only
// logic/tsconfig.json and panels/tsconfig.logic.json read this file: the page's own build has the DOM
// library's declarations instead.

declare function btoa(data: string): string;
declare function atob(data: string): string;

declare class TextEncoder {
  encode(input?: string): Uint8Array;
}

declare class TextDecoder {
  constructor(label?: string, options?: { fatal?: boolean; ignoreBOM?: boolean });
  decode(input?: ArrayBuffer | ArrayBufferView, options?: { stream?: boolean }): string;
}

declare const console: {
  error(...data: unknown[]): void;
  warn(...data: unknown[]): void;
};

declare const performance: {
  now(): number;
};
