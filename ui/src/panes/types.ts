export interface PaneCallbacks {
  onExit(paneId: string, code: number | null): void;
  onTaskStatus(paneId: string, status: 'done' | 'failed', taskId?: string): void;
  onCommandComplete(paneId: string): void;
  onBusyChange(paneId: string, busy: boolean): void;
  // A saved skill dropped onto the pane from elsewhere in the page.
  onSkillDrop?(paneId: string, skillId: string): void;
}
