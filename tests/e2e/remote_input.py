#!/usr/bin/python3
"""The user's pointer and keyboard on a headless GNOME compositor, through its remote-desktop
D-Bus interface (org.gnome.Mutter.RemoteDesktop, with a screen-cast stream of the monitor for
absolute pointer positions). Reads one command a line on standard input and answers "ok" or
"error <text>":
  move X Y          the pointer to (X, Y) of the monitor, in its pixels
  button N 1|0      press or release a button (Linux input codes: 272 left, 273 right)
  key KEYSYM 1|0    press or release a key (an X keysym number)
Prints "ready" once the session runs."""
import sys
import time

from gi.repository import Gio, GLib

RD = "org.gnome.Mutter.RemoteDesktop"
SC = "org.gnome.Mutter.ScreenCast"


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def call(name, path, interface, method, args=None):
        return bus.call_sync(name, path, interface, method, args, None, Gio.DBusCallFlags.NONE,
                             10000, None).unpack()

    session = call(RD, "/org/gnome/Mutter/RemoteDesktop", RD, "CreateSession")[0]
    session_id = call(RD, session, "org.freedesktop.DBus.Properties", "Get",
                      GLib.Variant("(ss)", (RD + ".Session", "SessionId")))[0]
    cast = call(SC, "/org/gnome/Mutter/ScreenCast", SC, "CreateSession",
                GLib.Variant("(a{sv})", ({"remote-desktop-session-id":
                                          GLib.Variant("s", session_id)},)))[0]
    stream = call(SC, cast, SC + ".Session", "RecordMonitor",
                  GLib.Variant("(sa{sv})", ("", {})))[0]
    added = []
    bus.signal_subscribe(SC, SC + ".Stream", "PipeWireStreamAdded", stream, None,
                         Gio.DBusSignalFlags.NONE, lambda *args: added.append(True))
    call(RD, session, RD + ".Session", "Start")
    # Absolute positions are known to the compositor once the stream is there.
    context = GLib.MainContext.default()
    end = time.monotonic() + 30
    while not added and time.monotonic() < end:
        context.iteration(False)
        time.sleep(0.01)
    print("ready" if added else "error no screen-cast stream", flush=True)

    for line in sys.stdin:
        words = line.split()
        try:
            if words[0] == "move":
                call(RD, session, RD + ".Session", "NotifyPointerMotionAbsolute",
                     GLib.Variant("(sdd)", (stream, float(words[1]), float(words[2]))))
            elif words[0] == "button":
                call(RD, session, RD + ".Session", "NotifyPointerButton",
                     GLib.Variant("(ib)", (int(words[1]), words[2] == "1")))
            elif words[0] == "key":
                call(RD, session, RD + ".Session", "NotifyKeyboardKeysym",
                     GLib.Variant("(ub)", (int(words[1], 0), words[2] == "1")))
            else:
                raise ValueError("unknown command %r" % words[0])
            print("ok", flush=True)
        except Exception as error:  # the test reads the text
            print("error %s" % str(error).replace("\n", " "), flush=True)
        while context.pending():
            context.iteration(False)


if __name__ == "__main__":
    main()
