"""A Standard MIDI File writer: one track, a tempo event on every beat.

Times are in beats of the song (the beat the annotations count: a quarter
note in 4/4 and 3/4, a dotted quarter in 12/8), TICKS to the beat; MIDI's
quarter note is set to that beat, so the tempo events give the beat's length.
"""

import struct

TICKS = 960  # per beat


def _variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    return bytes(reversed(out))


class MidiFile:
    def __init__(self):
        self._events = []  # (tick, order, bytes): at one tick, controls before note-offs before note-ons

    def tempo(self, beat, seconds_per_beat):
        micros = max(1, min(0xFFFFFF, int(round(seconds_per_beat * 1e6))))
        self._events.append((int(round(beat * TICKS)), 0, b"\xff\x51\x03" + micros.to_bytes(3, "big")))

    def program(self, channel, program):
        self._events.append((0, 1, bytes([0xC0 | channel, program & 0x7F])))

    def control(self, channel, controller, value, beat=0.0):
        self._events.append((int(round(beat * TICKS)), 1, bytes([0xB0 | channel, controller, value & 0x7F])))

    def note(self, channel, start_tick, end_tick, pitch, velocity):
        """A note between two ticks (already humanised); pitch and velocity are clamped."""
        pitch = max(0, min(127, int(pitch)))
        velocity = max(1, min(127, int(velocity)))
        start_tick = max(0, int(start_tick))
        end_tick = max(start_tick + 1, int(end_tick))
        self._events.append((start_tick, 3, bytes([0x90 | channel, pitch, velocity])))
        self._events.append((end_tick, 2, bytes([0x80 | channel, pitch, 0])))

    def save(self, path):
        data = bytearray()
        last = 0
        for tick, _, message in sorted(self._events, key=lambda e: (e[0], e[1])):
            data += _variable_length(tick - last) + message
            last = tick
        data += _variable_length(0) + b"\xff\x2f\x00"
        with open(path, "wb") as out:
            out.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS))
            out.write(b"MTrk" + struct.pack(">I", len(data)) + bytes(data))
