import { describe, expect, it } from 'vitest';
import { addressForField, HOME_PAGE, hostTitle, normalizeAddress, SEARCH_SITE, viewLabel } from './address';

describe('address normalisation', () => {
  it.each([
    ['', HOME_PAGE],
    ['   ', HOME_PAGE],
    ['localhost:5173/app?x=1', 'http://localhost:5173/app?x=1'],
    ['LOCALHOST', 'http://LOCALHOST'],
    ['127.0.0.1:8080/health', 'http://127.0.0.1:8080/health'],
    ['10.0.0.2', 'http://10.0.0.2'],
    ['how to center a div', `${SEARCH_SITE}/search?q=how%20to%20center%20a%20div`],
    ['  example.com/docs  ', 'https://example.com/docs'],
    ['localhost.example.com', 'https://localhost.example.com'],
    ['http://example.com', 'http://example.com'],
    ['view-source+x.y://thing', 'view-source+x.y://thing'],
    ['ftp://files.example.com/a b', 'ftp://files.example.com/a b'],
  ])('%j → %j', (typed, expected) => {
    expect(normalizeAddress(typed)).toBe(expected);
  });

  it('takes the home page and search site from settings', () => {
    expect(normalizeAddress('', { home: 'http://localhost:8000' })).toBe('http://localhost:8000');
    expect(normalizeAddress('a b', { search: 'https://s.example' })).toBe('https://s.example/search?q=a%20b');
  });
});

describe('address display', () => {
  it.each([
    ['https://www.example.com/x', 'www.example.com/x', 'example.com'],
    ['http://localhost:3000/', 'localhost:3000/', 'localhost'],
    ['about:blank', 'about:blank', 'Browser'],
    ['not a url', 'not a url', 'Browser'],
  ])('%j shows %j, titled %j', (url, field, title) => {
    expect(addressForField(url)).toBe(field);
    expect(hostTitle(url)).toBe(title);
  });

  it('keeps view labels to the characters the window accepts', () => {
    expect(viewLabel('kv-browser-', 'a.b', '-', 'tab 1', '-', 3)).toBe('kv-browser-a_b-tab_1-3');
  });
});
