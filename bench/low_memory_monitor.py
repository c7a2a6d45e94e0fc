#!/usr/bin/python3
"""A stand-in for the system's low-memory monitor, for the benchmarks: owns
org.freedesktop.LowMemoryMonitor on the bus at the address given as its first argument (a
program started with DBUS_SYSTEM_BUS_ADDRESS set to that address takes it for the system's) and
emits LowMemoryWarning(y level) for every line "warn LEVEL" on its standard input.
Prints "ready" once the name is owned; ends at the end of its input.
"""
import sys
import threading

from gi.repository import Gio, GLib

NAME = "org.freedesktop.LowMemoryMonitor"
PATH = "/org/freedesktop/LowMemoryMonitor"
XML = f"""
<node>
  <interface name="{NAME}">
    <signal name="LowMemoryWarning"><arg type="y"/></signal>
  </interface>
</node>
"""


def main():
    connection = Gio.DBusConnection.new_for_address_sync(
        sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    connection.register_object(PATH, info.interfaces[0], None, None, None)
    loop = GLib.MainLoop()

    def on_name(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(connection, NAME, Gio.BusNameOwnerFlags.NONE, on_name, None)

    def emit(level):
        connection.emit_signal(None, PATH, NAME, "LowMemoryWarning", GLib.Variant("(y)", (level,)))
        connection.flush_sync(None)
        return False

    def read_input():
        for line in sys.stdin:
            words = line.split()
            if len(words) == 2 and words[0] == "warn":
                GLib.idle_add(emit, int(words[1]))
        GLib.idle_add(loop.quit)

    threading.Thread(target=read_input, daemon=True).start()
    loop.run()


if __name__ == "__main__":
    main()
