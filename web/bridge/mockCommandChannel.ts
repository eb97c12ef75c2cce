// Test double of the native shell's command channel: records every command the page
// sends and answers it from a table, so page code runs without the native half.

import { vi } from 'vitest';

/** An answer that rejects the command with this text, as the native side does. */
export class Refusal {
  constructor(readonly text: string) {}
}

export const refuse = (text: string) => new Refusal(text);

export type Answer = unknown;
/** A fixed answer, or a function of the arguments that returns one (or a promise of one). */
export type AnswerTable = Record<string, Answer | ((args: Record<string, unknown>) => Answer)>;

export interface CommandCall {
  name: string;
  args: Record<string, unknown>;
  /** "raw" when the call took the raw-byte fast road. */
  road: 'fetch' | 'raw';
}

export interface CommandChannel {
  readonly calls: CommandCall[];
  /** The argument objects of every call of one command, in call order. */
  argsOf(name: string): Record<string, unknown>[];
  /** Sets or replaces the answer to a command. */
  answer(name: string, answer: AnswerTable[string]): void;
  /** Delivers an event to this window as the native side would. */
  emit(event: string, payload: unknown): void;
}

const isArrayBuffer = (value: unknown): value is ArrayBuffer =>
  Object.prototype.toString.call(value) === '[object ArrayBuffer]';

/**
 * Installs the mock for the current test (stubbed globals are restored after it).
 * Unknown names are refused with the channel's "Command <name> not found".
 * With `rawInvoke`, byte commands can also take the raw fast road.
 */
export function mockCommandChannel(
  table: AnswerTable = {},
  options: { rawInvoke?: boolean } = {},
): CommandChannel {
  const answers: AnswerTable = { ...table };
  const calls: CommandCall[] = [];

  const resolve = async (name: string, args: Record<string, unknown>): Promise<Answer> => {
    if (!(name in answers)) return refuse(`Command ${name} not found`);
    const entry = answers[name];
    return typeof entry === 'function' ? await entry(args) : entry;
  };

  const fetch = vi.fn(async (input: string, init: RequestInit) => {
    const prefix = '/__cmd/';
    if (!input.startsWith(prefix)) throw new TypeError(`Unexpected fetch of ${input}`);
    const name = decodeURIComponent(input.slice(prefix.length));
    const args = JSON.parse(String(init.body)) as Record<string, unknown>;
    calls.push({ name, args, road: 'fetch' });
    const answer = await resolve(name, args);
    if (answer instanceof Refusal) return new Response(answer.text, { status: 400 });
    if (isArrayBuffer(answer)) {
      return new Response(answer, { headers: { 'Content-Type': 'application/octet-stream' } });
    }
    return new Response(JSON.stringify(answer ?? null), {
      headers: { 'Content-Type': 'application/json' },
    });
  });
  vi.stubGlobal('fetch', fetch);

  if (options.rawInvoke) {
    vi.stubGlobal('__corvalaneRawInvoke', async (name: string, json: string) => {
      const args = JSON.parse(json) as Record<string, unknown>;
      calls.push({ name, args, road: 'raw' });
      const answer = await resolve(name, args);
      if (answer instanceof Refusal) throw answer.text;
      if (!isArrayBuffer(answer)) throw `Command ${name} answered no bytes`;
      return answer;
    });
  }

  return {
    calls,
    argsOf: (name) => calls.filter((call) => call.name === name).map((call) => call.args),
    answer: (name, answer) => {
      answers[name] = answer;
    },
    emit: (event, payload) => {
      const deliver = window.__corvalaneEvent;
      if (!deliver) throw new Error('The page installed no event entry point');
      deliver(event, payload);
    },
  };
}
