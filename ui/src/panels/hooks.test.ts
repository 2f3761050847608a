// The panels' work around the main window's life: started in order, undone in reverse, and a panel that
// fails before a close holds up neither the other panels nor the close.
import { describe, expect, it } from 'vitest';
import { Store } from '../state/store';
import type { WorkspaceRecord } from '../state/types';
import { installPanels, type PanelHooks } from './hooks';

describe('installPanels', () => {
  it('runs every panel around the window, whatever one of them does', async () => {
    const seen: string[] = [];
    const panel = (name: string, fails: boolean): PanelHooks => ({
      install: () => {
        seen.push(`start ${name}`);
        return {
          dispose: () => seen.push(`stop ${name}`),
          beforeWorkspaceClose: (workspace) => {
            if (fails) throw new Error('capture failed');
            seen.push(`${name} before ${workspace.id}`);
          },
          beforeWindowClose: () => (fails ? Promise.reject(new Error('capture failed')) : Promise.resolve(void seen.push(`${name} before window`))),
        };
      },
    });
    const installed = installPanels(new Store(null), [panel('a', true), {}, panel('b', false)]);
    installed.beforeWorkspaceClose({ id: 'w' } as WorkspaceRecord);
    await expect(installed.beforeWindowClose()).resolves.toBeUndefined();
    installed.dispose();
    expect(seen).toEqual(['start a', 'start b', 'b before w', 'b before window', 'stop b', 'stop a']);
  });
});
