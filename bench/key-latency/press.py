#!/usr/bin/python3
"""Presses keys through the X server's XTEST extension, as xdotool does, and prints the
wall-clock time of each press in milliseconds. Reads one key per line from stdin:
a keysym name ("g", "slash"), optionally after "shift+". Prints one time per line.
Shift goes down a while before the key, as a hand presses it: the page's work for the
Shift press (the open guide lights its cap) is then not counted against the key."""
import ctypes
import sys
import time

SHIFT_LEAD_S = 0.12

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("press.py: cannot open the display")


def keycode(name):
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
    if code == 0:
        sys.exit(f"press.py: no key for {name}")
    return code


def key(code, down):
    xtst.XTestFakeKeyEvent(display, code, 1 if down else 0, 0)
    x11.XSync(display, 0)


for line in sys.stdin:
    names = line.strip().split("+")
    modifiers = [keycode("Shift_L") for name in names[:-1] if name == "shift"]
    main = keycode(names[-1])
    for code in modifiers:
        key(code, True)
    if modifiers:
        time.sleep(SHIFT_LEAD_S)
    pressed = time.time() * 1000
    key(main, True)
    key(main, False)
    for code in reversed(modifiers):
        key(code, False)
    print(f"{pressed:.3f}", flush=True)
