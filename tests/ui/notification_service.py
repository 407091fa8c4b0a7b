#!/usr/bin/python3
"""A desktop notification server for the window tests, on a private session bus.

Prints "bus <address>" once it is ready, then one JSON line for each Notify call
it takes (app, summary, body, actions). With --click it answers each notice
with a click on its default action, as a user would; with --markup it says it
reads markup in the body. With --absent it owns no name: a bus without a
notification service. Ends when its standard input
closes.
"""
import json
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, click, markup):
        super().__init__(bus, PATH)
        self.click = click
        self.markup = markup
        self.last_id = 0

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions"] + (["body-markup"] if self.markup else [])

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("test notices", "linkmonitor tests", "1", "1.2")

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        notice = self.last_id
        print(json.dumps({"id": notice, "app": str(app), "summary": str(summary),
                          "body": str(body), "actions": [str(a) for a in actions]},
                         ensure_ascii=False), flush=True)
        if self.click:
            GLib.timeout_add(50, self.clicked, notice)
        return notice

    def clicked(self, notice):
        self.ActionInvoked(notice, "default")
        return False

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notice, action):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    kept = []  # the name is owned as long as its object lives
    if "--absent" not in sys.argv:
        kept = [dbus.service.BusName(NAME, bus), Notifications(bus, "--click" in sys.argv,
                                                               "--markup" in sys.argv)]
    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR,
                      lambda *args: loop.quit())
    print("bus " + os.environ["DBUS_SESSION_BUS_ADDRESS"], flush=True)
    loop.run()
    del kept


main()
