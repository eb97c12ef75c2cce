// The console's processes as /proc shows them: a process and everything below it, and the CPU
// time they have used.
import { readdirSync, readFileSync } from 'node:fs';

const TICKS = 100; // clock ticks per second in /proc/<pid>/stat (USER_HZ)

/** The fields of /proc/<pid>/stat after the command name (which may hold spaces). */
const statFields = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
};

/** `root` and every process below it (for the console: its WebKit processes, analysis children). */
export function processTree(root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      parents.set(Number(name), Number(statFields(name)[1]));
    } catch {
      // gone meanwhile
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i++)
    for (const [pid, parent] of parents) if (parent === tree[i]) tree.push(pid);
  return tree;
}

/** CPU seconds (user + system) used so far by `pids`; a process that has ended counts nothing. */
export function cpuSeconds(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const fields = statFields(pid);
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // gone meanwhile
    }
  }
  return ticks / TICKS;
}
