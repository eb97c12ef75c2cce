#!/usr/bin/python3
"""Writes the learning folder: two synthesised dance loops, "learn.json" with their
tempo, key and finished analysis, and "CREDITS.txt".

    generate.py --cmd BUILD/corvalane-cmd OUT_DIR

The analyses come from the build's own corvalane-cmd (analyze_beats, in a
temporary HOME), so they carry the analysis version and the grid of the models
this build installs; the build reruns this script when either changes.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

RATE = 44100
SECONDS = 240
CRATE = "Learn"
# Riff bars rendered once, then looped: synthesising four minutes sample by
# sample costs seconds, one riff a fraction of one.
RIFF_BARS = 8


def semitones(n):
    return 2 ** (n / 12)


# Camelot neighbours (8A and 7A) two BPM apart, so syncing them is a real move.
TRACKS = [
    {"file": "Corvalane - Warm Up.mp3", "title": "Warm Up", "bpm": 122, "key": "A minor", "root": 55.0},
    {"file": "Corvalane - Night Shift.mp3", "title": "Night Shift", "bpm": 124, "key": "D minor",
     "root": 55.0 * semitones(5)},
]

CREDITS = """Corvalane learning tracks

Corvalane - Warm Up.mp3      122 BPM, A minor
Corvalane - Night Shift.mp3  124 BPM, D minor

Both loops were generated when this copy of Corvalane was built, with FFmpeg's
aevalsrc: a kick on every beat, an off-beat hat, a bass riff and a minor-triad
pad. No rights reserved: use, change and share them freely.
"""


def loop_expression(bpm, root):
    """One mono sample at time t of the riff: kick, hat, bass and pad."""
    beat = 60 / bpm
    # ld(1): time within the beat; ld(2): beat within the two-bar riff;
    # ld(3): the bass note, walking root, minor third, fourth and fifth.
    riff = "if(lt(ld(2),2),0,if(lt(ld(2),3),3,if(lt(ld(2),4),5,if(lt(ld(2),6),7,if(lt(ld(2),7),5,3)))))"
    setup = f"st(1,mod(t,{beat}));st(2,mod(floor(t/{beat}),8));st(3,{root}*pow(2,{riff}/12))"
    # A falling sine, a little louder on each bar's first beat so bar one is heard.
    kick = ("sin(2*PI*(45*ld(1)+105*(1-exp(-ld(1)*35))/35))*exp(-ld(1)*7)"
            "*if(eq(mod(ld(2),4),0),0.95,0.7)")
    hat = f"if(gte(ld(1),{beat / 2}),(random(0)*2-1)*exp(-(ld(1)-{beat / 2})*70)*0.18,0)"
    bass = "sin(2*PI*ld(3)*t)*(1-exp(-ld(1)*150))*exp(-ld(1)*2.5)*0.35"
    third, fifth = root * semitones(3), root * semitones(7)
    swell = f"(0.8+0.2*sin(2*PI*t/{beat * 8}))"
    pad = f"(sin(2*PI*{root * 4}*t)+sin(2*PI*{third * 4}*t)+sin(2*PI*{fifth * 4}*t))*0.05*{swell}"
    return f"{setup};{kick}+{hat}+{bass}+{pad}"


def synthesise(track, path):
    riff_samples = round(RIFF_BARS * 4 * 60 / track["bpm"] * RATE)
    source = f"aevalsrc=exprs='{loop_expression(track['bpm'], track['root'])}':s={RATE}:d={riff_samples / RATE}"
    subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source,
         "-af", f"aloop=loop=-1:size={riff_samples},atrim=duration={SECONDS}",
         "-ac", "2", "-c:a", "libmp3lame", "-b:a", "160k",
         "-fflags", "+bitexact", "-flags:a", "+bitexact",
         "-metadata", f"title={track['title']}", "-metadata", "artist=Corvalane",
         path],
        check=True)


def analyse(cmd, home, track):
    """The analysis as the console would cache it, from the build's own command."""
    env = {k: v for k, v in os.environ.items() if k != "XDG_DATA_HOME"}
    env["HOME"] = home
    done = subprocess.run([cmd, "analyze_beats", json.dumps({"crateName": CRATE, "track": track["file"]})],
                          env=env, capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        sys.exit(f"learn-tracks: analysing {track['file']} failed: {done.stdout.strip()} {done.stderr.strip()}")
    analysis = json.loads(done.stdout.splitlines()[-1])
    # wallMs is how long this machine took, not a property of the track.
    analysis.pop("wallMs", None)
    if abs(analysis["bpm"] - track["bpm"]) > 0.1:
        sys.exit(f"learn-tracks: {track['file']} analysed at {analysis['bpm']} BPM, not {track['bpm']}")
    return analysis


def write_whole(path, text):
    with open(path + ".tmp", "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmd", required=True, help="the build's corvalane-cmd")
    parser.add_argument("out")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    with tempfile.TemporaryDirectory(prefix="learn-tracks-") as work:
        crate = os.path.join(work, "Music", "Corvalane Crates", CRATE)
        os.makedirs(crate)
        with ThreadPoolExecutor(len(TRACKS)) as pool:
            list(pool.map(lambda t: synthesise(t, os.path.join(crate, t["file"])), TRACKS))
            analyses = list(pool.map(lambda t: analyse(args.cmd, work, t), TRACKS))

        bundle = {"crate": CRATE, "tracks": [
            {"file": t["file"], "bpm": float(t["bpm"]), "key": t["key"], "analysis": a}
            for t, a in zip(TRACKS, analyses)]}
        for track in TRACKS:
            shutil.copyfile(os.path.join(crate, track["file"]), os.path.join(args.out, track["file"] + ".tmp"))
            os.replace(os.path.join(args.out, track["file"] + ".tmp"), os.path.join(args.out, track["file"]))
    write_whole(os.path.join(args.out, "CREDITS.txt"), CREDITS)
    # Last: the build checks this file's time against its inputs.
    write_whole(os.path.join(args.out, "learn.json"), json.dumps(bundle, indent=2, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
