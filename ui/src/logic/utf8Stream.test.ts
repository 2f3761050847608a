import { describe, expect, it } from 'vitest';

import { bytesToBase64 } from './base64';
import { Utf8Stream, decodeBase64 } from './utf8Stream';

const sample = 'ok é ✓ 𝄞 — 日本語 🙂\r\n';
const bytes = new TextEncoder().encode(sample);

describe('Utf8Stream', () => {
  it('decodes a character split at every possible point', () => {
    for (let cut = 0; cut <= bytes.length; cut++) {
      const stream = new Utf8Stream();
      const text = stream.decode(bytes.subarray(0, cut)) + stream.decode(bytes.subarray(cut)) + stream.flush();
      expect(text, `cut at ${cut}`).toBe(sample);
    }
  });

  it('decodes one byte per chunk through base64', () => {
    const stream = new Utf8Stream();
    let text = '';
    for (const byte of bytes) text += stream.decodeBase64(bytesToBase64(Uint8Array.of(byte)));
    expect(text).toBe(sample);
  });

  it.each([
    ['invalid byte', [0x61, 0xff, 0x62], 'a\ufffdb'],
    ['truncated at the end', [0x61, 0xe2, 0x9c], 'a\ufffd'],
  ])('%s becomes a replacement character', (_, input, expected) => {
    const stream = new Utf8Stream();
    expect(stream.decode(Uint8Array.from(input)) + stream.flush()).toBe(expected);
  });

  it('keeps separate streams apart', () => {
    const a = new Utf8Stream();
    const b = new Utf8Stream();
    const check = new TextEncoder().encode('✓');
    expect(a.decode(check.subarray(0, 1))).toBe('');
    expect(b.decode(new TextEncoder().encode('x'))).toBe('x');
    expect(a.decode(check.subarray(1))).toBe('✓');
  });
});

describe('decodeBase64', () => {
  it('round-trips all byte values', () => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    expect(Array.from(decodeBase64(bytesToBase64(all)))).toEqual(Array.from(all));
  });
});
