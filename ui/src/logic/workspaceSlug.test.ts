import { describe, expect, it } from 'vitest';
import { workspaceSlug } from './workspaceSlug';

describe('workspace slug', () => {
  it.each([
    ['My App!', 'My-App'],
    ['  a  b  ', 'a-b'],
    ['../x', 'x'],
    ['Überprojekt', 'berprojekt'],
    ['###', 'workspace'],
    ['', 'workspace'],
    ['v1.2_beta', 'v1.2_beta'],
    ['a'.repeat(100), 'a'.repeat(80)],
    // the cut lands on a separator, which must not stay at the end
    [`${'a'.repeat(79)} b`, 'a'.repeat(79)],
  ])('%j → %j', (name, slug) => {
    expect(workspaceSlug(name)).toBe(slug);
  });
});
