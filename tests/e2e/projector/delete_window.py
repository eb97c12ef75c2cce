"""Sends an X window a WM_DELETE_WINDOW message, as a window manager's close button does."""
import sys

from Xlib import X, display
from Xlib.protocol import event

screen = display.Display()
window = screen.create_resource_object("window", int(sys.argv[1]))
protocols = screen.intern_atom("WM_PROTOCOLS")
delete = screen.intern_atom("WM_DELETE_WINDOW")
message = event.ClientMessage(
    window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])
)
window.send_event(message, event_mask=X.NoEventMask)
# A round trip, not a flush: a client that hangs up right after writing can lose its last
# request (the X server drops it with the connection), and the window then never hears of it.
screen.sync()
screen.close()
