// Waiting for a console run's background work (a load's analyses, the analysis child) to end
// before a measurement starts, so that a pass measures what it names and not the tail of a load.
import { runProcesses } from "../../tests/e2e/harness.mjs";
import { cpuSeconds, processTree } from "./processes.mjs";

/** CPU seconds used so far by the console of `dataDir` and the processes below it (those alive now). */
const runCpuSeconds = (dataDir) => cpuSeconds(new Set(runProcesses(dataDir).flatMap(processTree)));

/**
 * Waits until the console of `dataDir` and its children use less than `cores` of the CPU over
 * two windows of `windowMs` in a row, for at most `timeoutMs`. Returns how long it waited,
 * whether it settled and the share of a core the run used in its last window.
 */
export async function waitForQuietRun(dataDir, { cores = 0.5, windowMs = 1000, timeoutMs = 90000 } = {}) {
  const started = Date.now();
  let quietWindows = 0;
  for (;;) {
    const before = runCpuSeconds(dataDir);
    await new Promise((resolve) => setTimeout(resolve, windowMs));
    const share = (runCpuSeconds(dataDir) - before) / (windowMs / 1000);
    // A child that ended inside the window takes its ticks with it and makes the figure low:
    // the second window, without it, confirms.
    quietWindows = share >= 0 && share < cores ? quietWindows + 1 : 0;
    const waitedMs = Date.now() - started;
    if (quietWindows === 2 || waitedMs >= timeoutMs) {
      return { waitedMs, settled: quietWindows === 2, share };
    }
  }
}
