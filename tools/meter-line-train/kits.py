"""Sampled drum kits (Hydrogen's kits from `hydrogen-drumkits`), each sound
sorted into a role by its name: kick, snare, clap, closed or open hat, ride,
crash, percussion, tom. Samples are decoded once per process to mono at
22,050 Hz, with the silence before their attack cut away, so a hit placed
at a time sounds at that time.

Some kits are kept for the evaluation only, so the figures show how the
network does on drums it never heard.
"""

import functools
import re
import subprocess
import xml.etree.ElementTree as ElementTree
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

FOLDER = Path("/usr/share/hydrogen/data/drumkits")
RATE = 22050
TRAINING_KITS = ["ElectricEmpireKit", "VariBreaks", "Millo_MultiLayered2", "ForzeeStereo", "BJA_Pacific",
                 "Gimme A Hand 1.0", "circAfrique v4"]
EVALUATION_KITS = ["HardElectro1", "Audiophob", "The Black Pearl 1.0", "rumpf_kit_z01_h2"]

# First match wins: "open hh" is a hat before it is anything else.
ROLES = [
    ("open", r"open|op\b|_op_|ohh|semi"),
    ("closed", r"closed|hat|chh|hh|hi.?hat"),
    ("ride", r"ride"),
    ("crash", r"crash|splash|china|cymbal"),
    ("clap", r"clap|snap"),
    ("kick", r"kick|bass ?drum|\bbd|_bd|_k_|bassdrum"),
    ("snare", r"snare|_sn_|rim|stick"),
    ("tom", r"tom"),
    ("perc", r"conga|bongo|tamb|shaker|maraca|cowbell|clave|wood|cajon|djembe|agogo|drum|slap|tone"),
]


def _role(text):
    text = text.lower()
    for role, pattern in ROLES:
        if re.search(pattern, text):
            return role
    return None


def _decode(path):
    done = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", str(path), "-ac", "1", "-ar", str(RATE),
                           "-f", "f32le", "-"], capture_output=True)
    if done.returncode != 0:  # a few kits name files they do not ship
        return None
    raw = done.stdout
    audio = np.frombuffer(raw, dtype="<f4").astype(np.float64)
    if len(audio) == 0 or np.max(np.abs(audio)) < 1e-4:
        return None
    attack = int(np.argmax(np.abs(audio) > 0.1 * np.max(np.abs(audio))))
    audio = audio[max(0, attack - 22):][:RATE * 2]  # 1 ms before the attack; two seconds at most
    audio = audio / np.max(np.abs(audio))
    fade = min(len(audio), 220)
    audio[-fade:] *= np.linspace(1.0, 0.0, fade)
    return audio


@functools.lru_cache(maxsize=None)
def kit(name):
    """{role: [samples]} of one kit."""
    root = ElementTree.parse(FOLDER / name / "drumkit.xml").getroot()
    wanted = []
    for instrument in root.iter():
        if instrument.tag.split("}")[-1] != "instrument":
            continue
        label = next((e.text or "" for e in instrument if e.tag.split("}")[-1] == "name"), "")
        files = [e.text for e in instrument.iter() if e.tag.split("}")[-1] == "filename" and e.text]
        role = (_role(label) or _role(files[0])) if files else None
        if role is not None:
            wanted.append((role, FOLDER / name / files[-1]))  # the loudest layer of a multi-layered sound
    with ThreadPoolExecutor(max_workers=8) as pool:  # the decoders are processes of their own
        samples = list(pool.map(_decode, [path for _, path in wanted]))
    sounds = {}
    for (role, _), sample in zip(wanted, samples):
        if sample is not None:
            sounds.setdefault(role, []).append(sample)
    return sounds
