// The capture's scanner in a worker, with the page's own thread as the fallback when no worker can start.
import type { CaptureTexts } from './logic/notes';
import { scanHere, type Scanner } from './capture';
import type { ScanRequest } from './captureWorker';

interface ScanReply {
  id: number;
  texts?: CaptureTexts | null;
  error?: string;
}

export function workerScanner(): Scanner {
  let worker: Worker | null = null;
  let failed = false;
  let serial = 0;
  const pending = new Map<number, { resolve(texts: CaptureTexts | null): void; reject(error: Error): void }>();

  const fail = () => {
    failed = true;
    worker?.terminate();
    worker = null;
    for (const request of pending.values()) request.reject(new Error('capture worker stopped'));
    pending.clear();
  };

  const start = (): Worker | null => {
    if (worker || failed) return worker;
    try {
      worker = new Worker(new URL('./captureWorker.ts', import.meta.url), { type: 'module' });
    } catch {
      failed = true;
      return null;
    }
    worker.onmessage = (event: MessageEvent<ScanReply>) => {
      const request = pending.get(event.data.id);
      if (!request) return;
      pending.delete(event.data.id);
      if (event.data.error !== undefined) request.reject(new Error(event.data.error));
      else request.resolve(event.data.texts ?? null);
    };
    worker.onerror = fail;
    return worker;
  };

  return (workspace, stamp, times) => {
    const target = start();
    if (!target) return scanHere(workspace, stamp, times);
    const id = ++serial;
    const message: ScanRequest = { id, workspace, stamp, times };
    // A worker that failed to load answers nothing; the capture falls back rather than wait forever.
    return new Promise<CaptureTexts | null>((resolve, reject) => {
      pending.set(id, { resolve, reject });
      target.postMessage(message);
    }).catch(() => scanHere(workspace, stamp, times));
  };
}
