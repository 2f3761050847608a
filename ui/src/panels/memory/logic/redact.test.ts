import { describe, expect, it } from 'vitest';
import { maskSecrets } from './redact';

describe('masking secrets', () => {
  it.each([
    ['OPENAI_API_KEY=sk-proj-Xy7Qw2Er9Ty3Ui8Op1As4Df6Gh', 'OPENAI_API_KEY=[redacted openai key]'],
    ['key sk-Ab1Cd2Ef3Gh4Ij5Kl6Mn7Op8Qr9St0UvWxYzAb1Cd2Ef3Gh4 ok', 'key [redacted openai key] ok'],
    ['export ANTHROPIC_API_KEY="sk-ant-api03-Zx9_Yw8-Vu7Ts6Rq5Po4Nm3Lk2Ji1Hg"', 'export ANTHROPIC_API_KEY="[redacted anthropic key]"'],
    ['token ghp_ABCDEFghijklMNOPqrstUVWXyz0123456789 used', 'token [redacted github token] used'],
    ['gho_ABCDEFghijklMNOPqrstUVWXyz0123456789', '[redacted github token]'],
    ['GH_TOKEN=github_pat_11ABCDEFG0abcdefghij_KLMNOPqrstuvWXYZ012345', 'GH_TOKEN=[redacted github token]'],
    ['aws_access_key_id = AKIAIOSFODNN7EXAMPLE', 'aws_access_key_id = [redacted aws key id]'],
    ['ASIAY34FZKBOKMUTVV7A,', '[redacted aws key id],'],
    ['SLACK=xoxb-123456789012-1234567890123-AbCdEfGhIjKl', 'SLACK=[redacted slack token]'],
    ['curl -H "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.e30.abc" x', 'curl -H "Authorization: Bearer [redacted bearer token]" x'],
    ['authorization:bearer abcdefgh12345678', 'authorization:bearer [redacted bearer token]'],
  ])('%j', (input, output) => {
    expect(maskSecrets(input)).toBe(output);
  });

  it('masks a whole private key block and keeps its kind', () => {
    const text = 'before\n-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA0Z3VS5JJcds3xfn\nAbCdEf==\n-----END RSA PRIVATE KEY-----\nafter';
    expect(maskSecrets(text)).toBe('before\n[redacted rsa private key]\nafter');
    expect(maskSecrets('-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC')).toBe('[redacted private key]');
    expect(maskSecrets('-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmU\n-----END OPENSSH PRIVATE KEY-----')).toBe(
      '[redacted openssh private key]',
    );
  });

  it('masks the end of a block whose start scrolled away', () => {
    const text = 'MIIEowIBAAKCAQEA0Z3VS5JJcds3xfnQwerty\nAbCdEfGhIjKlMnOpQr==\n-----END EC PRIVATE KEY-----\n$ ls';
    expect(maskSecrets(text)).toBe('[redacted ec private key]\n$ ls');
  });

  it.each([
    'git checkout sk-refactor-the-login-flow-for-mobile',
    'pip install scikit-learn; sk-learn is fine',
    'risk-assessment-document-for-2024-release',
    'ghp_short',
    'github_pat_',
    'AKIA is a prefix, AKIASHORT too',
    'xoxo-see-you-later-alligator',
    'xoxb-not-a-real-token-here',
    'Authorization: Bearer <token>',
    'Authorization: Bearer $TOKEN',
    '-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA\n-----END PUBLIC KEY-----',
    'Edited src/auth/tokens.ts (+12 -3)',
    '> fix the login bug',
  ])('leaves %j alone', (text) => {
    expect(maskSecrets(text)).toBe(text);
  });
});
