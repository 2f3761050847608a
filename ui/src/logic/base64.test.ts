import { Buffer } from 'node:buffer';
import { describe, expect, it } from 'vitest';

import { base64ToBytes, binaryStringToBase64, bytesToBase64, utf8ToBase64 } from './base64';

describe('base64 for terminal bytes', () => {
  it.each([
    ['empty', ''],
    ['ascii with controls', 'ls -la\r\x1b[A\t\x03'],
    ['two, three and four byte UTF-8', 'é ß € 漢字 🙂 👩‍💻'],
    ['long enough to need slicing', 'ab€🙂'.repeat(40_000)],
  ])('keystrokes: %s are sent as their UTF-8 bytes', (_, text) => {
    const encoded = utf8ToBase64(text);
    expect(encoded).toBe(Buffer.from(text, 'utf8').toString('base64'));
    expect(new TextDecoder().decode(base64ToBytes(encoded))).toBe(text);
  });

  it('output bytes survive the round trip unchanged, including every byte value and split UTF-8', () => {
    const bytes = new Uint8Array(70_000).map((_, i) => (i * 7 + (i >> 8)) & 0xff);
    const encoded = bytesToBase64(bytes);
    expect(encoded).toBe(Buffer.from(bytes).toString('base64'));
    expect(base64ToBytes(encoded)).toEqual(bytes);

    // A chunk boundary inside "€" must reach the terminal as raw bytes, not as replacement characters.
    const euro = Buffer.from('€', 'utf8');
    expect(base64ToBytes(euro.subarray(0, 2).toString('base64'))).toEqual(new Uint8Array([0xe2, 0x82]));
  });

  it('binary strings from mouse reports map one char to one byte', () => {
    const report = '\x1b[M' + String.fromCharCode(32, 200, 255);
    expect(base64ToBytes(binaryStringToBase64(report))).toEqual(
      new Uint8Array([0x1b, 0x5b, 0x4d, 32, 200, 255]),
    );
  });
});
