"""Renders a composed song to mono audio at 22,050 Hz: fluidsynth with a
General MIDI sound font (at the tracker's rate, which halves its work), then
the augmentation (`master`, also used for the club tracks made in NumPy) (EQ tilt, filters, reverb and gain with sox, an MP3 round
trip with ffmpeg, noise, level and a little clipping in NumPy) and some
silence before the music starts.
"""

import os
import subprocess
import wave

import numpy as np

RATE = 22050
SOUND_FONTS = {
    "fluid": "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "musescore": "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3",
    "gmbank": "/usr/share/sounds/sf2/sf_GMbank.sf2",
    "timgm": "/usr/share/sounds/sf2/TimGM6mb.sf2",  # evaluation only
}
TRAINING_FONTS = ["fluid", "musescore", "gmbank"]


def _run(arguments):
    subprocess.run(arguments, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def read_wav(path):
    with wave.open(path, "rb") as w:
        frames = w.readframes(w.getnframes())
        assert w.getsampwidth() == 2 and w.getnchannels() == 1 and w.getframerate() == RATE, path
    return np.frombuffer(frames, dtype="<i2").astype(np.float32) / 32768.0


def write_wav(path, audio):
    pcm = np.clip(np.round(audio * 32767.0), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


def _augmentation(rng):
    """sox effects and the other choices for one rendering."""
    effects = ["gain", "-n", "-3"]
    if rng.random() < 0.8:
        effects += ["bass", f"{rng.uniform(-8, 8):.1f}", f"{rng.uniform(80, 250):.0f}"]
        effects += ["treble", f"{rng.uniform(-10, 6):.1f}", f"{rng.uniform(2500, 6000):.0f}"]
    if rng.random() < 0.1:
        effects += ["highpass", f"{rng.uniform(80, 220):.0f}"]
    if rng.random() < 0.1:
        effects += ["lowpass", f"{rng.uniform(3500, 8000):.0f}"]
    if rng.random() < 0.4:
        effects += ["reverb", f"{rng.uniform(10, 70):.0f}", "50", f"{rng.uniform(30, 100):.0f}"]
    if rng.random() < 0.3:  # a bell in the mids
        effects += ["equalizer", f"{rng.uniform(300, 4000):.0f}", f"{rng.uniform(0.5, 2.0):.1f}q",
                    f"{rng.uniform(-8, 8):.1f}"]
    if rng.random() < 0.35:  # mastering compression: unity up to the knee, then a ratio of 2 to 5
        knee = rng.uniform(-30, -12)
        effects += ["compand", "0.003,0.08", f"6:-70,-70,{knee:.1f},{knee:.1f},0,{knee * (1 - 1 / rng.uniform(2, 5)):.1f}",
                    "0", "-90", "0.003"]
    effects += ["gain", "-n", "-1"]
    return {
        "effects": effects,
        "mp3": f"{int(rng.choice([48, 64, 80, 96, 128]))}k" if rng.random() < 0.4 else None,
        "noise_db": rng.uniform(15, 45) if rng.random() < 0.4 else None,
        "pink": rng.random() < 0.5,
        "peak_db": rng.uniform(-14, -0.5),
        "clip": rng.uniform(1.5, 4.0) if rng.random() < 0.15 else None,
        "lead_in": rng.uniform(0.0, 2.0) if rng.random() < 0.7 else 0.0,
    }


def render(song, sound_font, rng, folder, name, augment=True):
    """(audio, lead-in seconds): the song as float32 mono samples at 22,050 Hz.
    Scratch files go to folder and are removed."""
    midi = os.path.join(folder, name + ".mid")
    raw = os.path.join(folder, name + "-raw.wav")
    try:
        song.midi.save(midi)
        _run(["fluidsynth", "-ni", "-q", "-F", raw, "-r", str(RATE), "-g", "0.4", "-o", "synth.polyphony=256",
              SOUND_FONTS[sound_font], midi])
        return master(raw, song.length, rng, folder, name, augment)
    finally:
        for path in (midi, raw):
            if os.path.exists(path):
                os.remove(path)


def master(raw, length, rng, folder, name, augment=True):
    """(audio, lead-in seconds): a rendered WAV file's first `length` seconds,
    augmented, as float32 mono samples at 22,050 Hz."""
    encoded = os.path.join(folder, name + ".mp3")
    mono = os.path.join(folder, name + "-mono.wav")
    choice = _augmentation(rng) if augment else {"effects": ["gain", "-n", "-1"], "mp3": None, "noise_db": None,
                                                 "peak_db": -1.0, "clip": None, "lead_in": 0.5, "pink": False}
    try:
        # -R: sox seeds its dither the same way every run, so a rerun makes the same files.
        _run(["sox", "-R", raw, "-c", "1", "-b", "16", mono, "trim", "0", f"{length:.3f}", *choice["effects"]])
        if choice["mp3"]:
            _run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", mono, "-c:a", "libmp3lame", "-b:a",
                  choice["mp3"], encoded])
            _run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", encoded, "-ac", "1", "-ar", str(RATE),
                  "-c:a", "pcm_s16le", mono])
        audio = read_wav(mono).astype(np.float64)
    finally:
        for path in (encoded, mono):
            if os.path.exists(path):
                os.remove(path)
    if choice["noise_db"] is not None:
        noise = rng.standard_normal(len(audio))
        if choice["pink"]:  # a one-pole low-pass tilts white noise toward pink
            spectrum = np.fft.rfft(noise)
            spectrum /= np.sqrt(np.maximum(1.0, np.arange(len(spectrum))))
            noise = np.fft.irfft(spectrum, len(audio))
        rms = np.sqrt(np.mean(audio ** 2)) + 1e-9
        noise *= rms * 10 ** (-choice["noise_db"] / 20) / (np.sqrt(np.mean(noise ** 2)) + 1e-12)
        audio = audio + noise
    peak = np.max(np.abs(audio)) + 1e-9
    audio = audio * (10 ** (choice["peak_db"] / 20) / peak)
    if choice["clip"] is not None:
        level = np.max(np.abs(audio))
        audio = np.tanh(audio / level * choice["clip"]) / np.tanh(choice["clip"]) * level
    lead_in = int(round(choice["lead_in"] * RATE))
    audio = np.concatenate([np.zeros(lead_in), audio])
    return audio.astype(np.float32), lead_in / RATE
