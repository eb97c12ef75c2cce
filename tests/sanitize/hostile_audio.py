#!/usr/bin/python3
"""Hostile audio made at test time, through corvalane-cmd's decode_track and
analyze_beats, and through the analysis child run directly (so that its own
status and error stream are seen, not only what its parent passes on):
truncations and byte flips of every container and codec the
decoder takes, empty files, headers alone, huge declared sizes, WAVs at 1 Hz
and of 2^31 frames, text named .mp3, and playlists (HLS, ffconcat) naming
/etc/passwd, a file beside the track and an address.

Every run must end within its time with an answer or an error text: no crash,
no hang (an analysis timed out counts as one), no sanitizer report (also none
from an analysis child, found through the runtimes' log_path), and with
--trace, under strace, no file named by a playlist opened and no connection
made (the sanitized build runs without it: LeakSanitizer cannot work under
ptrace).

usage: hostile_audio.py [--trace] CORVALANE_CMD"""
import json
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

TRACE = "--trace" in sys.argv[1:]
ARGUMENTS = [a for a in sys.argv[1:] if a != "--trace"]
CMD = Path(ARGUMENTS[0]).resolve() if len(ARGUMENTS) == 1 else sys.exit(__doc__)
CRATE = "Hostile"
RUN_SECONDS = 200  # above the analysis child's own 180 s limit
SANITIZER_WORDS = ("AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:")

# The file every playlist names beside the track, and the address some name.
NAMED_FILE = "named-by-playlist.wav"
NAMED_URL = "http://127.0.0.1:9/named-by-playlist.mp3"

# (file name, ffmpeg output options): each codec and container the decoder
# takes, under one of the library's audio extensions (content decides).
SOURCES = [
    ("mp3.mp3", ["-c:a", "libmp3lame", "-b:a", "128k"]),
    ("flac.flac", ["-c:a", "flac"]),
    ("vorbis.ogg", ["-c:a", "libvorbis"]),
    ("aac.m4a", ["-c:a", "aac"]),
    ("adts.aac", ["-c:a", "aac", "-f", "adts"]),
    ("pcm.wav", ["-c:a", "pcm_s16le"]),
    ("adpcm.wav", ["-c:a", "adpcm_ms"]),
    ("aiff.wav", ["-c:a", "pcm_s16be", "-f", "aiff"]),
    ("alac-caf.m4a", ["-c:a", "alac", "-f", "caf"]),
    ("flac-mka.ogg", ["-c:a", "flac", "-f", "matroska"]),
]


def wav(rate, channels, bits, data, declared=None, format_tag=1, block_align=None):
    """A WAV file whose header may declare other sizes than it holds."""
    block_align = channels * bits // 8 if block_align is None else block_align
    size = len(data) if declared is None else declared
    fmt = struct.pack("<HHIIHH", format_tag, channels, rate, (rate * block_align) & 0xFFFFFFFF, block_align, bits)
    return (b"RIFF" + struct.pack("<I", min(36 + size, 0xFFFFFFFF)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt
            + b"data" + struct.pack("<I", size) + data)


def flipped(data, seed, count, first=0, last=None):
    out = bytearray(data)
    picker = random.Random(seed)
    last = len(out) if last is None else min(last, len(out))
    for _ in range(count):
        at = picker.randrange(first, last)
        out[at] ^= 1 << picker.randrange(8)
    return bytes(out)


def with_atom_size(mp4, atom, size):
    """The MP4 with the size field of its first `atom` box replaced."""
    at = mp4.find(atom)
    return mp4 if at < 4 else mp4[: at - 4] + struct.pack(">I", size) + mp4[at:]


def flac_declaring(flac, rate=None, all_samples=False):
    """The FLAC with its STREAMINFO's rate (20 bits) or total samples (36 bits) replaced."""
    info = bytearray(flac)
    if rate is not None:
        info[18] = (rate >> 12) & 0xFF
        info[19] = (rate >> 4) & 0xFF
        info[20] = ((rate & 0xF) << 4) | (info[20] & 0x0F)
    if all_samples:
        info[21] |= 0x0F
        info[22:26] = b"\xff\xff\xff\xff"
    return bytes(info)


def make_corpus(work, crate):
    tone = work / "tone.wav"
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                    "sine=frequency=220:sample_rate=44100:duration=3", "-f", "lavfi", "-i",
                    "anoisesrc=color=pink:sample_rate=44100:duration=3:amplitude=0.2", "-filter_complex",
                    "[0][1]amerge=inputs=2", "-ac", "2", str(tone)], check=True)
    files = {}
    for name, options in SOURCES:
        encoded = work / name
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", str(tone), *options, str(encoded)],
                       check=True)
        data = encoded.read_bytes()
        stem, extension = name.rsplit(".", 1)
        files[f"{stem}-whole.{extension}"] = data
        files[f"{stem}-half.{extension}"] = data[: len(data) // 2]
        files[f"{stem}-seventh.{extension}"] = data[: len(data) // 7]
        files[f"{stem}-header.{extension}"] = data[:64]
        files[f"{stem}-flips.{extension}"] = flipped(data, seed=len(data), count=max(8, len(data) // 500))
        files[f"{stem}-header-flips.{extension}"] = flipped(data, seed=7, count=24, last=1024)
        if name == "aac.m4a":
            files["aac-huge-moov.m4a"] = with_atom_size(data, b"moov", 0xFFFFFFF0)
            files["aac-huge-mdat.m4a"] = with_atom_size(data, b"mdat", 0xFFFFFFFF)
        if name == "flac.flac":
            files["flac-all-samples.flac"] = flac_declaring(data, all_samples=True)
            files["flac-one-hertz.flac"] = flac_declaring(data, rate=1)
    pcm = struct.pack("<4000h", *([12000, -12000] * 2000))
    infinities = struct.pack("<8f", float("inf"), float("-inf"), float("nan"), 1e38, -1e38, 3e9, 0.5, -0.5) * 500
    files.update({
        "empty.mp3": b"",
        "empty.wav": b"",
        "header-only.wav": wav(44100, 2, 16, b""),
        "header-claims-a-gigabyte.wav": wav(44100, 2, 16, b"", declared=1 << 30),
        "sizes-all-ones.wav": wav(44100, 2, 16, pcm, declared=0xFFFFFFFF),
        "one-hertz.wav": wav(1, 1, 16, struct.pack("<50000h", *([16000, -16000] * 25000))),
        "two-to-the-31-frames.wav": wav(8000, 1, 8, bytes(range(256)) * 64, declared=1 << 31),
        "one-hertz-two-to-the-31-frames.wav": wav(1, 1, 8, bytes(range(256)) * 64, declared=1 << 31),
        "rate-zero.wav": wav(0, 2, 16, pcm),
        "rate-all-ones.wav": wav(0xFFFFFFFF, 2, 16, pcm),
        "channels-zero.wav": wav(44100, 0, 16, pcm, block_align=4),
        "block-align-zero.wav": wav(44100, 2, 16, pcm, block_align=0),
        "infinities.wav": wav(44100, 2, 32, infinities, format_tag=3),
        "text.mp3": b"This is not audio at all, only words that name nothing.\n" * 50,
        # Lists that name other files and addresses, under audio extensions.
        "hls-passwd.mp3": b"#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n/etc/passwd\n#EXT-X-ENDLIST\n",
        "hls-beside.m4a": ("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + NAMED_FILE + "\n#EXTINF:10,\n"
                           + NAMED_URL + "\n#EXT-X-ENDLIST\n").encode(),
        "hls-file-url.aac": b"#EXTM3U\n#EXTINF:10,\nfile:/etc/passwd\n#EXT-X-ENDLIST\n",
        "ffconcat-passwd.mp3": b"ffconcat version 1.0\nfile /etc/passwd\n",
        "ffconcat-beside.wav": ("ffconcat version 1.0\nfile " + NAMED_FILE + "\nfile '" + NAMED_URL + "'\n").encode(),
        "ffconcat-beside.flac": ("ffconcat version 1.0\nfile " + NAMED_FILE + "\n").encode(),
        "m3u-plain.ogg": ("/etc/passwd\n" + NAMED_URL + "\n").encode(),
    })
    shutil.copy(tone, crate / NAMED_FILE)
    for name, data in files.items():
        (crate / name).write_bytes(data)
    return sorted(files)


def traced(argv, trace_log):
    """argv under strace: every open, connection and program start."""
    if not TRACE:
        return argv
    strace = shutil.which("strace") or sys.exit("hostile audio: strace not found (scripts/setup installs it)")
    return [strace, "-f", "-qq", "-e", "trace=open,openat,openat2,creat,connect,execve", "-o", str(trace_log), *argv]


def command_line(command, track, home):
    if command == "child":
        models = CMD.parent / "resources" / "meter-line"
        track_path = home / "Music" / "Corvalane Crates" / CRATE / track
        return [str(CMD), "--corvalane-analyze-beats", str(track_path), str(models)]
    arguments = {"crateName": CRATE, "track": track}
    if command == "decode_track":
        arguments["sampleRate"] = 48000
    return [str(CMD), command, json.dumps(arguments)]


def run(command, track, home, logs, index):
    trace_log = logs / f"trace-{index}.log"
    argv = traced(command_line(command, track, home), trace_log)
    env = dict(os.environ, HOME=str(home))
    env.pop("XDG_DATA_HOME", None)
    for variable, tool in (("ASAN_OPTIONS", "asan"), ("UBSAN_OPTIONS", "ubsan")):
        env[variable] = ":".join(filter(None, [env.get(variable), f"log_path={logs}/{tool}-report"]))
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = process.communicate(timeout=RUN_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        return f"{command} {track}: no answer after {RUN_SECONDS} s"
    out = out.decode(errors="replace")
    err = err.decode(errors="replace")
    problems = []
    if process.returncode not in (0, 1):
        problems.append(f"ended with status {process.returncode}")
    if any(word in err for word in SANITIZER_WORDS):
        problems.append("sanitizer report on standard error")
    answer = out.strip()
    if process.returncode == 0 and command == "decode_track" and not answer.startswith('{"rawBytes":'):
        problems.append("no raw answer")
    if process.returncode == 0 and command != "decode_track" and '"bpm":' not in answer:
        problems.append("no analysis")
    if process.returncode == 1 and command != "child" and (not answer or "\n" in answer):
        problems.append("no one-line error text")
    if process.returncode == 1 and command == "child" and (answer or not err.strip()):
        problems.append("a failed child must print its error text alone")
    if "timed out" in answer:
        problems.append("the analysis child hung")
    if trace_log.exists():
        for line in trace_log.read_text(errors="replace").splitlines():
            if "/etc/passwd" in line or NAMED_FILE in line or "connect(" in line:
                problems.append(f"reached beyond the track: {line.strip()}")
            if "execve(" in line and str(CMD) not in line:
                problems.append(f"started another program: {line.strip()}")
    if problems:
        return f"{command} {track}: {'; '.join(problems)}\n  answer: {answer[:300]}\n  stderr: {err[-2000:]}"
    return None


def main():
    with tempfile.TemporaryDirectory(prefix="corvalane-hostile-") as work:
        work = Path(work)
        home = work / "home"
        crate = home / "Music" / "Corvalane Crates" / CRATE
        crate.mkdir(parents=True)
        logs = work / "logs"
        logs.mkdir()
        tracks = make_corpus(work, crate)
        jobs = [(command, track) for track in tracks for command in ("decode_track", "analyze_beats", "child")]
        # Longest first, so the slow analyses do not end the run alone.
        jobs.sort(key=lambda job: (job[0] == "decode_track", "one-hertz" not in job[1]))
        with ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
            failures = [f for f in pool.map(lambda job: run(*job[1], home, logs, job[0]), enumerate(jobs)) if f]
        reports = sorted(logs.glob("*-report*"))
        for report in reports:
            failures.append(f"sanitizer report {report.name}:\n{report.read_text(errors='replace')}")
        print(f"hostile audio: {len(tracks)} files, {len(jobs)} runs, {len(failures)} failures")
        for failure in failures:
            print(failure)
        sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
