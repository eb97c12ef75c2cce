#!/usr/bin/python3
"""Many short corvalane-cmd runs that answer analyze_beats from the cache and
exit at once: a pool thread still tearing down its thread-local state (OpenSSL's)
while exit() cleans up would show, under the sanitizers, as a report or a crash
in a few of them. Every run must answer the cached analysis unchanged.

usage: exit_runs.py CORVALANE_CMD; CORVALANE_EXIT_RUNS sets the number of runs
(default 300)."""
import math
import os
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

CMD = Path(sys.argv[1]).resolve() if len(sys.argv) == 2 else sys.exit(__doc__)
RUNS = int(os.environ.get("CORVALANE_EXIT_RUNS", "300"))
ARGUMENTS = '{"crateName":"Set","track":"kicks.wav"}'
SANITIZER_WORDS = ("AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:")


def kicks_wav(path, seconds=8.0, bpm=120.0, rate=22050):
    """A kick on every beat: the analysis finds a grid."""
    samples = [0.0] * int(seconds * rate)
    for beat in range(int(seconds * bpm / 60.0)):
        first = int(beat * 60.0 / bpm * rate)
        phase = 0.0
        for i in range(int(0.15 * rate)):
            if first + i >= len(samples):
                break
            t = i / rate
            phase += 2.0 * math.pi * (50.0 + 60.0 * math.exp(-t / 0.03)) / rate
            samples[first + i] = 0.9 * math.sin(phase) * math.exp(-t / 0.05)
    data = struct.pack(f"<{len(samples)}h", *(int(s * 32767) for s in samples))
    path.write_bytes(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt "
                     + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data"
                     + struct.pack("<I", len(data)) + data)


def main():
    with tempfile.TemporaryDirectory(prefix="corvalane-exit-") as work:
        work = Path(work)
        crate = work / "Music" / "Corvalane Crates" / "Set"
        crate.mkdir(parents=True)
        kicks_wav(crate / "kicks.wav")
        env = dict(os.environ, HOME=str(work))
        env.pop("XDG_DATA_HOME", None)
        for variable, tool in (("ASAN_OPTIONS", "asan"), ("UBSAN_OPTIONS", "ubsan")):
            env[variable] = ":".join(filter(None, [env.get(variable), f"log_path={work}/{tool}-report"]))

        def run(_):
            return subprocess.run([str(CMD), "analyze_beats", ARGUMENTS], env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=120)

        first = run(None)
        if first.returncode != 0:
            sys.exit(f"the first analysis failed: {first.stdout.decode(errors='replace')}"
                     f"{first.stderr.decode(errors='replace')}")
        with ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
            results = list(pool.map(run, range(RUNS)))
        failures = [r for r in results
                    if r.returncode != 0 or r.stdout != first.stdout
                    or any(word in r.stderr.decode(errors="replace") for word in SANITIZER_WORDS)]
        reports = sorted(work.glob("*-report*"))
        print(f"cached analyze_beats: {RUNS} runs, {len(failures)} failed, {len(reports)} sanitizer reports")
        for failure in failures[:5]:
            print(f"status {failure.returncode}: {failure.stdout.decode(errors='replace')[:200]}"
                  f"{failure.stderr.decode(errors='replace')[-3000:]}")
        for report in reports[:5]:
            print(report.read_text(errors="replace"))
        sys.exit(1 if failures or reports else 0)


if __name__ == "__main__":
    main()
