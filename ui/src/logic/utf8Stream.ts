// Terminal output arrives as base64 chunks cut wherever a read ended, often inside a UTF-8 character.

type FromBase64 = (text: string) => Uint8Array;
const nativeFromBase64 = (Uint8Array as unknown as { fromBase64?: FromBase64 }).fromBase64;

export function decodeBase64(text: string): Uint8Array {
  if (nativeFromBase64) return nativeFromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// One per session: carries an incomplete character over to the next chunk instead of turning both halves
// into replacement characters. Invalid sequences still become U+FFFD.
export class Utf8Stream {
  private decoder = new TextDecoder('utf-8');

  decode(bytes: Uint8Array): string {
    return this.decoder.decode(bytes, { stream: true });
  }

  decodeBase64(text: string): string {
    return this.decode(decodeBase64(text));
  }

  // The end of the stream: a dangling partial character becomes U+FFFD.
  flush(): string {
    return this.decoder.decode();
  }
}
