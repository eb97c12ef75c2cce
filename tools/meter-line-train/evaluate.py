#!/usr/bin/python3
"""Evaluates model folders on the evaluation tracks, per style, side by side.

Two levels are measured:
- grid: what the console shows. The analysis child (the real executable)
  analyses each track's WAV with the folder's two models; its tempo, anchor
  and first downbeat give the grid's beats and downbeats (four beats to a
  bar, as the analysis always fits).
- network: the networks alone. OpenCV's DNN module (the console's inference
  engine) runs the two models in the tracker's chunks, and the tracker's peak
  picking gives beat and downbeat times.

Figures, each the mean over a style's tracks:
  tempo 4%      the grid's tempo within 4 % of the annotated tempo, folded
                into 78-175 BPM as the grid fitting folds it;
  tempo x2      the same, also allowing twice and half that tempo;
  3:2 / 4:3     tracks whose grid tempo is 3/2, 2/3, 4/3 or 3/4 of it;
  beat F        F-measure of the grid's beats against the annotated beats at
                the folded level (a doubled tempo adds the half-beats, a
                halved one keeps every other beat), +-70 ms, over the
                annotated span;
  downbeat F    the same for the grid's downbeats, on 4/4 tracks whose tempo
                needs no folding (elsewhere a four-beat grid bar is not the
                track's bar);
  network beat F, network downbeat F: the networks' own beats and downbeats
                (the peaks the grid is fitted to) against the annotations,
                every track. Diagnostic: what the console shows is the grid.

usage: evaluate.py --app BUILD/corvalane --data DIR --models NAME=DIR [--models NAME=DIR ...]
                   [--json OUT] [--compare COMMITTED.json] [--cache DIR]
"""

import argparse
import hashlib
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
TOLERANCE = 0.07  # s
FPS = 50
CHUNK, BORDER = 1500, 6
STEP = CHUNK - 2 * BORDER

# The analysis benchmark's tracks (NumPy drum synthesis): tempo and swing.
BENCH_TEMPOS = ["70", "76:swing", "84", "90", "97.5", "100:swing", "110", "118", "123.4", "126", "128", "130:swing",
                "136", "140", "150", "160", "165:swing", "170", "174", "180"]
BENCH_SECONDS = 90


def bench_tracks(folder):
    """Writes the analysis benchmark's twenty tracks with their annotations."""
    folder.mkdir(parents=True, exist_ok=True)
    missing = [t for t in BENCH_TEMPOS if not (folder / (_bench_name(t) + ".json")).exists()]
    if missing:
        subprocess.run(["/usr/bin/python3", str(REPO / "bench" / "analysis" / "make_tracks.py"), str(folder),
                        str(BENCH_SECONDS), *missing], check=True)
        for entry in missing:
            bpm = float(entry.partition(":")[0])
            beats = np.arange(0.0, BENCH_SECONDS, 60.0 / bpm)
            name = _bench_name(entry)
            with open(folder / (name + ".json"), "w") as f:
                json.dump({"name": "bench-" + name, "style": "bench-drums", "sound_font": "numpy", "bpm": bpm,
                           "beats_per_bar": 4, "swung": entry.endswith("swing"), "duration": float(BENCH_SECONDS),
                           "beats": beats.tolist(), "downbeats": beats[::4].tolist()}, f)


def _bench_name(entry):
    bpm, _, style = entry.partition(":")
    return bpm + ("-swing" if style == "swing" else "")


def fixture_tracks(folder):
    """Writes the hand-made dance patterns with their annotations."""
    import fixtures
    fixtures.write(folder)


def load_tracks(data):
    tracks = []
    paths = sorted(Path(data).glob("eval-*.json")) + sorted((Path(data) / "bench").glob("*.json"))
    for path in paths + sorted((Path(data) / "fixtures").glob("*.json")):
        with open(path) as f:
            track = json.load(f)
        track["wav"] = str(path.with_suffix(".wav"))  # beside its annotations, wherever the folder moved
        tracks.append(track)
    return tracks


# The tracker's chunking and peak picking, as the native code does them.
def chunk_starts(frames):
    if frames - BORDER < -5:
        return []
    starts = []
    while STEP * len(starts) - BORDER < frames - BORDER:
        starts.append(STEP * len(starts) - BORDER)
    if frames > STEP and starts:
        starts[-1] = frames - (STEP + BORDER)
    return starts


def predict(net, mel):
    frames = len(mel)
    beat = np.full(frames, -1000.0, dtype=np.float32)
    downbeat = np.full(frames, -1000.0, dtype=np.float32)
    for start in reversed(chunk_starts(frames)):
        lo, hi = max(0, start), min(frames, start + CHUNK)
        right = min(BORDER, max(0, start + CHUNK - frames))
        chunk = np.concatenate([np.zeros((max(0, -start), 128), np.float32), mel[lo:hi],
                                np.zeros((right, 128), np.float32)])
        net.setInput(chunk[None, None], "spectrogram")  # 4-D, or the binding makes it an image
        out_beat, out_downbeat = net.forward(["beat", "downbeat"])
        m = len(chunk)
        for i in range(BORDER, m - BORDER):
            if start + i < frames:
                beat[start + i] = out_beat.flat[i]
                downbeat[start + i] = out_downbeat.flat[i]
    return beat, downbeat


def find_peaks(logits):
    n = len(logits)
    peaks = [j for j in range(n) if logits[j] > 0 and logits[j] >= logits[max(0, j - 3):min(n, j + 4)].max()]
    means = []
    for e in peaks:
        if means and e - means[-1][0] <= 1:
            count = means[-1][1] + 1
            means[-1] = (means[-1][0] + (e - means[-1][0]) / count, count)
        else:
            means.append((float(e), 1))
    return np.array([m for m, _ in means]) / FPS


def snap(downbeats, beats):
    if len(beats) == 0:
        return downbeats
    snapped = [beats[np.argmin(np.abs(beats - d))] for d in downbeats]
    return np.unique(snapped)


# Measures.
def f_measure(estimated, reference, tolerance=TOLERANCE):
    estimated, reference = np.sort(np.asarray(estimated)), np.sort(np.asarray(reference))
    if len(reference) == 0 and len(estimated) == 0:
        return 1.0
    if len(reference) == 0 or len(estimated) == 0:
        return 0.0
    used = np.zeros(len(estimated), bool)
    hits = 0
    for r in reference:
        candidates = np.where(~used & (np.abs(estimated - r) <= tolerance))[0]
        if len(candidates):
            used[candidates[np.argmin(np.abs(estimated[candidates] - r))]] = True
            hits += 1
    precision, recall = hits / len(estimated), hits / len(reference)
    return 0.0 if hits == 0 else 2 * precision * recall / (precision + recall)


def fold(bpm):
    factor = 1.0
    while bpm * factor < 78.0:
        factor *= 2.0
    while bpm * factor > 175.0:
        factor /= 2.0
    return factor


def grid_figures(track, result):
    beats, downbeats = np.array(track["beats"]), np.array(track["downbeats"])
    factor = fold(track["bpm"])
    expected = track["bpm"] * factor
    bpm = result["bpm"]
    ratio = bpm / expected
    figures = {
        "tempo": float(abs(ratio - 1) <= 0.04),
        "tempo_octave": float(any(abs(ratio / m - 1) <= 0.04 for m in (1.0, 2.0, 0.5))),
        "metrical_error": float(any(abs(ratio / m - 1) <= 0.04 for m in (1.5, 2 / 3, 4 / 3, 0.75))),
    }
    period = 60.0 / bpm
    lo, hi = beats[0] - TOLERANCE, beats[-1] + TOLERANCE
    k = np.arange(np.ceil((lo - result["anchor"]) / period), np.floor((hi - result["anchor"]) / period) + 1)
    grid = result["anchor"] + k * period
    if factor > 1:
        references = [np.sort(np.concatenate([beats, (beats[:-1] + beats[1:]) / 2]))]
    elif factor < 1:
        references = [beats[0::2], beats[1::2]]
    else:
        references = [beats]
    figures["beat_f"] = max(f_measure(grid, r) for r in references)
    if factor == 1 and track["beats_per_bar"] == 4:
        bar = 4 * period
        k = np.arange(np.ceil((lo - result["firstDownbeat"]) / bar), np.floor((hi - result["firstDownbeat"]) / bar) + 1)
        figures["downbeat_f"] = f_measure(result["firstDownbeat"] + k * bar, downbeats)
    return figures


def analyse(app, wav, models):
    env = dict(os.environ, OMP_NUM_THREADS="2")
    done = subprocess.run(["nice", "-n", "10", str(app), "--corvalane-analyze-beats", wav, str(models)], env=env,
                          capture_output=True, stdin=subprocess.DEVNULL, text=True)
    if done.returncode != 0:
        return None
    return json.loads(done.stdout)


def tracker_figures(track, nets):
    import render  # noqa: E402 (reads the evaluation WAV as the training did)
    mel_net, beat_net = nets
    audio = render.read_wav(track["wav"]) if track["style"] != "bench-drums" else _read_any(track["wav"])
    mel_net.setInput(audio[None].astype(np.float32), "audio_pcm")
    mel = mel_net.forward("mel_spectrogram")[0]
    beat_logits, downbeat_logits = predict(beat_net, mel)
    beats = find_peaks(beat_logits)
    downbeats = snap(find_peaks(downbeat_logits), beats)
    return {"tracker_beat_f": f_measure(beats, track["beats"]),
            "tracker_downbeat_f": f_measure(downbeats, track["downbeats"])}


def _read_any(path):
    """A WAV file at any rate, as mono at 22,050 Hz (through ffmpeg)."""
    raw = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-ac", "1", "-ar", "22050", "-f",
                          "f32le", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<f4")


def _figures(app, track, folder):
    import cv2
    nets = (cv2.dnn.readNetFromONNX(str(Path(folder) / "mel_spectrogram.onnx")),
            cv2.dnn.readNetFromONNX(str(Path(folder) / "meterline_small.onnx")))
    result = analyse(app, track["wav"], folder)
    figures = tracker_figures(track, nets)
    if result is None:  # no grid: every grid figure fails
        figures.update({"tempo": 0.0, "tempo_octave": 0.0, "metrical_error": 0.0, "beat_f": 0.0})
        if fold(track["bpm"]) == 1 and track["beats_per_bar"] == 4:
            figures["downbeat_f"] = 0.0
    else:
        figures.update(grid_figures(track, result))
    figures["bpm"] = None if result is None else result["bpm"]
    return {"name": track["name"], "style": track["style"], "sound_font": track["sound_font"],
            "swung": track["swung"], "expected": track["bpm"] * fold(track["bpm"]), **figures}


def _models_key(folder):
    digest = hashlib.sha1()
    for name in ("mel_spectrogram.onnx", "meterline_small.onnx"):
        digest.update((Path(folder) / name).read_bytes())
    return digest.hexdigest()[:16]


def evaluate(app, tracks, folders, workers=4, cache=None, log=print):
    """{name: per-track figures} for each model folder. With a cache folder, a
    track already measured with the same two files is not measured again."""
    import cv2
    cv2.setNumThreads(1)
    results = {}
    for name, folder in folders.items():
        store = Path(cache) / _models_key(folder) if cache else None

        def measure(track):
            saved = store / (track["name"] + ".json") if store else None
            if saved and saved.exists():
                with open(saved) as f:
                    return json.load(f)
            figures = _figures(app, track, folder)
            if saved:
                saved.parent.mkdir(parents=True, exist_ok=True)
                with open(saved, "w") as f:
                    json.dump(figures, f)
            return figures

        with ThreadPoolExecutor(max_workers=workers) as pool:
            results[name] = list(pool.map(measure, tracks))
        log(f"evaluated {name}: {len(tracks)} tracks")
    return results


FIGURES = [("tempo", "tempo 4%"), ("tempo_octave", "tempo x2"), ("beat_f", "grid beat F"),
           ("downbeat_f", "grid downbeat F"), ("tracker_beat_f", "network beat F"),
           ("tracker_downbeat_f", "network downbeat F")]


def summarise(results):
    """{model: {row: {figure: mean or None, "tracks": n, "metrical_errors": n}}}; rows are styles,
    the other sound font, the benchmark's tracks and all."""
    summary = {}
    for model, per_track in results.items():
        rows = {}
        groups = {}
        for t in per_track:
            groups.setdefault(t["style"], []).append(t)
            if t["sound_font"] == "timgm":
                groups.setdefault("(TimGM6mb sound font)", []).append(t)
            if t["sound_font"] == "evaluation kits":
                groups.setdefault("(held-out kits)", []).append(t)
            if t["swung"]:
                groups.setdefault("(swung, shuffled, triplet)", []).append(t)
            groups.setdefault("all", []).append(t)
        for row, members in groups.items():
            entry = {"tracks": len(members), "metrical_errors": int(sum(t["metrical_error"] for t in members))}
            for key, _ in FIGURES:
                values = [t[key] for t in members if key in t]
                entry[key] = round(float(np.mean(values)), 4) if values else None
            rows[row] = entry
        summary[model] = rows
    return summary


def table(summary):
    models = list(summary)
    first = summary[models[0]]
    order = sorted(r for r in first if not r.startswith("(") and r != "all")
    order += sorted(r for r in first if r.startswith("(")) + ["all"]
    header = f"{'style':<28}{'n':>4}" + "".join(f"{label:>20}" for _, label in FIGURES) + f"{'3:2 or 4:3':>14}"
    lines = [" / ".join(models) + " in each cell", header]
    for row in order:
        cells = []
        for key, _ in FIGURES:
            values = [summary[m][row][key] for m in models]
            cells.append(" / ".join("  -  " if v is None else f"{v:.3f}" for v in values))
        errors = " / ".join(str(summary[m][row]["metrical_errors"]) for m in models)
        lines.append(f"{row:<28}{first[row]['tracks']:>4}" + "".join(f"{c:>20}" for c in cells) + f"{errors:>14}")
    return "\n".join(lines)


def compare(summary, committed, model, limit=0.005):
    """Differences beyond 0.5 percentage points between two summaries of one model."""
    differences = []
    for row, entry in committed[model].items():
        for key, _ in FIGURES:
            old, new = entry.get(key), summary[model].get(row, {}).get(key)
            if (old is None) != (new is None) or (old is not None and abs(old - new) > limit):
                differences.append(f"{row} {key}: committed {old}, now {new}")
    return differences


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--models", action="append", required=True, help="NAME=FOLDER")
    parser.add_argument("--json")
    parser.add_argument("--compare")
    parser.add_argument("--cache", help="folder that keeps each track's figures per pair of model files")
    args = parser.parse_args()
    sys.path.insert(0, str(HERE))
    bench_tracks(Path(args.data) / "bench")
    fixture_tracks(Path(args.data) / "fixtures")
    folders = dict(m.split("=", 1) for m in args.models)
    summary = summarise(evaluate(args.app, load_tracks(args.data), folders, cache=args.cache))
    print(table(summary))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(summary, f, indent=1, sort_keys=True)
    if args.compare:
        with open(args.compare) as f:
            committed = json.load(f)
        model = next(iter(folders))
        differences = compare(summary, committed, model)
        print("\n".join(differences) if differences else f"{model}: every figure within 0.5 points of {args.compare}")
        sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
