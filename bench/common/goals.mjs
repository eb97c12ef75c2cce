// One line per goal, read by people and by bench/run-all's summary table:
// "met    FIGURE: VALUE (goal GOAL)" or "MISSED FIGURE: VALUE (goal GOAL)".

/** Prints each [figure, value text, goal text, met] row; returns whether all were met. */
export function reportGoals(rows) {
  for (const [figure, value, goal, met] of rows)
    console.log(`${met ? "met   " : "MISSED"} ${figure}: ${value} (goal ${goal})`);
  return rows.every(([, , , met]) => met);
}
