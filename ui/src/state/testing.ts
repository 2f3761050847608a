// Test doubles for the store's surroundings: a storage held in memory, and a core that answers every call
// with null and remembers the sessions it was asked to end.
import { useTransport } from '../bridge';
import type { KeyValueStorage } from './persist';

export class MemoryStorage implements KeyValueStorage {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

// Installs the stand-in core; the list it answers fills with the ids passed to pty_kill, in order.
export function useFakeCore(): string[] {
  const killed: string[] = [];
  useTransport(() => ({
    invoke: async (cmd, args) => {
      if (cmd === 'pty_kill') killed.push(args.id as string);
      return null;
    },
    emit: () => undefined,
    close: () => undefined,
  }));
  return killed;
}
