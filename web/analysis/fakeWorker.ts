// A stand-in for the analysis worker in unit tests: records what the page posts and lets the
// test answer, or fail, as the worker would.
import { vi } from 'vitest';
import { yieldToPage } from './yieldToPage';

export class FakeWorker {
  static created: FakeWorker[] = [];
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  readonly posted: { message: Record<string, unknown>; transfer: Transferable[] }[] = [];
  terminated = false;

  constructor(
    readonly url: string,
    readonly options?: WorkerOptions,
  ) {
    FakeWorker.created.push(this);
  }

  postMessage(message: Record<string, unknown>, transfer: Transferable[] = []) {
    this.posted.push({ message, transfer });
  }

  terminate() {
    this.terminated = true;
  }

  /** The id of the last request posted. */
  get lastId() {
    return this.posted.at(-1)?.message.id as number;
  }

  reply(data: Record<string, unknown>) {
    this.onmessage?.({ data });
  }

  fail() {
    this.onerror?.(new Event('error'));
  }
}

/** Installs the stand-in for the current test. */
export function installFakeWorker() {
  FakeWorker.created = [];
  vi.stubGlobal('Worker', FakeWorker);
}

/**
 * Resolves once the page has created `count` workers and posted to the last one. It waits
 * on the page's own yields, not on timers, so that a test's fake clock stays where it is.
 */
export async function postedWorker(count = 1): Promise<FakeWorker> {
  for (let turn = 0; turn < 1000; turn++) {
    const worker = FakeWorker.created[count - 1];
    if (worker?.posted.length) return worker;
    await yieldToPage();
  }
  throw new Error('the page posted no request');
}
