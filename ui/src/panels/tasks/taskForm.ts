// The task center's form for each workspace, kept while the page lives: closing the panel or visiting
// another workspace does not lose a half-written prompt.
import { useCallback, useState } from 'react';

export type Target = 'active' | 'new';

export interface TaskForm {
  prompt: string;
  target: Target;
  agentKind: string;
}

const INITIAL: TaskForm = { prompt: '', target: 'active', agentKind: 'codex' };
const forms = new Map<string, TaskForm>();

export function useTaskForm(workspaceId: string | null): [TaskForm, (patch: Partial<TaskForm>) => void] {
  const key = workspaceId ?? '';
  const [, setVersion] = useState(0);
  const form = forms.get(key) ?? INITIAL;
  const update = useCallback(
    (patch: Partial<TaskForm>) => {
      forms.set(key, { ...(forms.get(key) ?? INITIAL), ...patch });
      setVersion((v) => v + 1);
    },
    [key],
  );
  return [form, update];
}
