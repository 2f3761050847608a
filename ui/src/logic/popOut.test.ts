import { describe, expect, it } from 'vitest';
import { activeContextOf, EMPTY_CONTEXT, popOutContext, popOutUrl, readPopOutQuery, type ActiveContext } from './popOut';

const slug = (name: string) => name.trim().replace(/[^A-Za-z0-9_.-]+/g, '-') || 'workspace';

const CONTEXT: ActiveContext = {
  workspaceId: 'ws-1',
  cwd: '/home/me/My App',
  name: 'My App & co',
  slug: 'My-App-co',
  terminals: [{ id: 'term-a', title: 'Claude Code', kind: 'claude' }],
};

describe('pop-out address', () => {
  it.each([
    ['git', CONTEXT, 'index.html?pane=git&ws=ws-1&cwd=%2Fhome%2Fme%2FMy%20App&name=My%20App%20%26%20co&slug=My-App-co&theme=midnight'],
    ['preview', CONTEXT, 'index.html?pane=preview&ws=ws-1&cwd=%2Fhome%2Fme%2FMy%20App&name=My%20App%20%26%20co&slug=My-App-co&theme=midnight'],
    ['memory', CONTEXT, 'index.html?pane=memory&ws=ws-1&cwd=%2Fhome%2Fme%2FMy%20App&name=My%20App%20%26%20co&slug=My-App-co&theme=midnight'],
    // The browser window is told only the theme.
    ['browser', CONTEXT, 'index.html?pane=browser&theme=midnight'],
    // No workspace: only the keys that are set.
    ['git', EMPTY_CONTEXT, 'index.html?pane=git&theme=midnight'],
    ['memory', { ...EMPTY_CONTEXT, cwd: '/srv' }, 'index.html?pane=memory&cwd=%2Fsrv&theme=midnight'],
  ] as const)('%s with %j', (kind, context, url) => {
    expect(popOutUrl(kind, popOutContext(kind, context), 'midnight')).toBe(url);
  });

  it('reads back what it wrote, names and folders with any characters included', () => {
    const url = popOutUrl('git', CONTEXT, 'paper');
    const read = readPopOutQuery(url.slice(url.indexOf('?')), slug);
    expect(read).toEqual({ kind: 'git', context: { ...CONTEXT, terminals: [] }, theme: 'paper' });
  });

  it.each([
    ['', 'browser', 'stored', ''],
    ['?pane=nonsense', 'browser', 'stored', ''],
    ['?pane=memory&name=Big%20Project', 'memory', 'stored', 'Big-Project'],
    ['?pane=memory&name=x&slug=given&theme=ocean', 'memory', 'ocean', 'given'],
    ['?pane=git&cwd=%E0%A4%A', 'git', 'stored', ''],
  ])('%j: the pane, theme and slug it falls back to', (query, kind, theme, slugText) => {
    const read = readPopOutQuery(query, slug, 'stored');
    expect([read.kind, read.theme, read.context.slug]).toEqual([kind, theme, slugText]);
  });

  it('takes midnight without a theme in the address or the stored record', () => {
    expect(readPopOutQuery('?pane=git', slug).theme).toBe('midnight');
  });
});

describe('active context payload', () => {
  const workspaces = [
    { id: 'ws-1', name: 'My App & co', cwd: '/home/me/My App', terminals: [{ id: 'term-a', title: 'Claude Code', kind: 'claude', exited: false, cwd: '/x' }] },
    { id: 'ws-2', name: 'Other', cwd: '/o', terminals: [] },
  ];

  it('names the active workspace, its slug and its panes with only id, title and kind', () => {
    expect(activeContextOf(workspaces, 'ws-1', slug)).toEqual({ ...CONTEXT, slug: slug(CONTEXT.name) });
  });

  it.each([null, 'gone'])('is empty for the active id %j', (active) => {
    expect(activeContextOf(workspaces, active, slug)).toEqual(EMPTY_CONTEXT);
  });
});
