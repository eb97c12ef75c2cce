// Waiting for a console run's background work (a load's analyses, the analysis child) to end
// before a measurement starts, so that a pass measures what it names and not the tail of a load.
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

const TICKS = 100; // clock ticks per second in /proc/<pid>/stat (USER_HZ)

/** Parent and CPU ticks (user + system) of every process; a process that ends meanwhile is left out. */
function processTable() {
  const table = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      // The fields after the command name, which is in parentheses and may hold spaces.
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      table.set(Number(entry), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // ended while being read
    }
  }
  return table;
}

/** The processes started with `--data-dir dataDir` (the console) and all of their descendants. */
function runTree(dataDir, table) {
  let roots = [];
  try {
    roots = execFileSync("pgrep", ["-f", "--", `--data-dir ${dataDir}`], { encoding: "utf8" })
      .split("\n")
      .filter(Boolean)
      .map(Number);
  } catch {
    return new Set();
  }
  const tree = new Set(roots);
  for (let grown = true; grown; ) {
    grown = false;
    for (const [pid, { parent }] of table) {
      if (tree.has(parent) && !tree.has(pid)) {
        tree.add(pid);
        grown = true;
      }
    }
  }
  return tree;
}

/** CPU seconds used so far by the run's processes (those alive now). */
function runCpuSeconds(dataDir) {
  const table = processTable();
  let ticks = 0;
  for (const pid of runTree(dataDir, table)) ticks += table.get(pid)?.ticks ?? 0;
  return ticks / TICKS;
}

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
