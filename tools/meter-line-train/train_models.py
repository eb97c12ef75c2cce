#!/usr/bin/python3
"""Makes the beat tracker's two model files from nothing but generated music:
composes and renders the training and evaluation songs, trains the network,
exports both ONNX files, checks them in OpenCV against PyTorch and NumPy,
evaluates them beside the files they replace, and puts the results in place:

  resources/meter-line/*.onnx                the files the build installs
  tests/meterline/data/trained_reference.bin what the C++ tests compare them with
  tools/meter-line-train/evaluation.json     the figures (evaluation.txt: the table)

Fixed seeds throughout, so a run reproduces the committed figures. Work files
(data, models) go to build/meter-line-train; a run that was stopped picks up
the tracks already made.

usage: train_models.py [--app BUILD/corvalane] [--work DIR] [--seed N] [--per-style N] [--steps N]
"""

import argparse
import json
import os
import resource
import shutil
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(HERE))

# Threads that wait for work sleep instead of spinning: on a machine busy with
# other work, spinning threads only take turns from the ones with work to do.
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")

import numpy as np  # noqa: E402
import torch  # noqa: E402

import check_export  # noqa: E402
import dataset  # noqa: E402
import evaluate  # noqa: E402
import export  # noqa: E402
import render  # noqa: E402
import train  # noqa: E402

TORCH_THREADS = 4  # fixed: the sums' order, and so the weights, depend on it
WORKERS = 4  # rendering processes


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", default=str(REPO / "build" / "corvalane"))
    parser.add_argument("--work", default=str(REPO / "build" / "meter-line-train"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--per-style", type=int, default=32, help="training songs per style")
    parser.add_argument("--steps", type=int, default=9000, help="training steps of 8 crops")
    parser.add_argument("--start", default="none", help="beat model whose weights the training starts from, or none")
    parser.add_argument("--eval-per-style", type=int, default=4)
    parser.add_argument("--eval-club", type=int, default=6, help="evaluation club tracks per club style")
    args = parser.parse_args()
    started = time.monotonic()
    work = Path(args.work)

    def log(text):
        print(f"[{(time.monotonic() - started) / 60:5.1f} min] {text}", flush=True)

    if not Path(args.app).exists():
        sys.exit(f"{args.app} is not built (make build)")
    torch.set_num_threads(TORCH_THREADS)
    torch.use_deterministic_algorithms(True)

    train_specs = dataset.training_specs(args.per_style, args.seed)
    eval_specs = dataset.evaluation_specs(args.eval_per_style, args.eval_club, args.seed)
    log(f"rendering {len(train_specs)} training and {len(eval_specs)} evaluation songs")
    train_paths = dataset.build(train_specs, str(work / "data" / "train"), WORKERS)
    eval_paths = dataset.build(eval_specs, str(work / "data" / "eval"), WORKERS)
    tracks = dataset.load(train_paths)
    log(f"training data: {sum(len(t['mel']) for t in tracks) / 50 / 3600:.2f} hours")

    start = None if args.start == "none" else export.read_weights(args.start)
    learning_rate = 2e-3 if start is None else 1e-3
    net = train.train(tracks, dataset.load(eval_paths[:len(eval_paths) // 3]), args.steps, args.seed,
                      learning_rate=learning_rate, start=start, log=log)
    models = work / "models"
    export.write_models(net, str(models))
    probe = render.read_wav(str(Path(eval_paths[0]).with_suffix(".wav")))
    logits, frames = check_export.check(net, str(models), probe)
    log(f"OpenCV against PyTorch on one chunk: logits differ by at most {logits:.2e}; "
        f"mel frames against NumPy by {frames:.2e}")
    check_export.write_reference(net, probe, str(work / "trained_reference.bin"))

    # The files in place before this run, evaluated beside the new ones.
    previous = work / "previous"
    previous.mkdir(parents=True, exist_ok=True)
    for name in ("mel_spectrogram.onnx", "meterline_small.onnx"):
        shutil.copyfile(REPO / "resources" / "meter-line" / name, previous / name)
    log("evaluating the trained and the previous models")
    evaluate.bench_tracks(work / "data" / "eval" / "bench")
    evaluate.fixture_tracks(work / "data" / "eval" / "fixtures")
    results = evaluate.evaluate(args.app, evaluate.load_tracks(work / "data" / "eval"),
                                {"trained": str(models), "previous": str(previous)}, cache=work / "evaluations", log=log)
    summary = evaluate.summarise(results)
    text = evaluate.table(summary)
    print(text, flush=True)

    committed = HERE / "evaluation.json"
    differences = []
    if committed.exists():
        with open(committed) as f:
            differences = evaluate.compare(summary, json.load(f), "trained")
        log("\n".join(differences) if differences else "every figure within 0.5 points of the committed evaluation")

    (REPO / "resources" / "meter-line").mkdir(parents=True, exist_ok=True)
    for name in ("mel_spectrogram.onnx", "meterline_small.onnx"):
        shutil.copyfile(models / name, REPO / "resources" / "meter-line" / name)
    shutil.copyfile(work / "trained_reference.bin", REPO / "tests" / "meterline" / "data" / "trained_reference.bin")
    with open(committed, "w") as f:
        json.dump(summary, f, indent=1, sort_keys=True)
        f.write("\n")
    with open(HERE / "evaluation.txt", "w") as f:
        f.write(text + "\n")
    with open(work / "per-track.json", "w") as f:
        json.dump(results, f, indent=1)
    sizes = ", ".join(f"{n} {os.path.getsize(models / n) / 1e6:.2f} MB" for n in sorted(os.listdir(models)))
    own, children = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime
    log(f"done: {sizes}; {cpu / 60:.1f} CPU minutes, load average {os.getloadavg()[0]:.1f}")
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
