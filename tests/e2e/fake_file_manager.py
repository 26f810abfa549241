"""A stand-in desktop file manager on a private session bus: owns
org.freedesktop.FileManager1 and appends the URIs of every ShowItems call to a log file,
one line each, so a test can see what the application asked to reveal.

    /usr/bin/python3 fake_file_manager.py LOG_FILE     (DBUS_SESSION_BUS_ADDRESS set)

Prints "ready" once the name is owned.
"""

import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
    <method name="ShowFolders">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
</node>
"""


def main(log_path):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    loop = GLib.MainLoop()

    def on_call(_connection, _sender, _path, _interface, method, parameters, invocation):
        uris, _startup = parameters.unpack()
        with open(log_path, "a", encoding="utf-8") as log:
            for uri in uris:
                log.write("%s %s\n" % (method, uri))
        invocation.return_value(None)

    def on_bus(connection, _name):
        connection.register_object("/org/freedesktop/FileManager1", node.interfaces[0], on_call,
                                   None, None)

    def on_name(_connection, _name):
        print("ready", flush=True)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1",
                     Gio.BusNameOwnerFlags.NONE, on_bus, on_name, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1])
