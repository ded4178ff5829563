#!/usr/bin/python3
"""Asks the desktop portal for a screen cast, as a desktop program does, and runs a command on it.

    portal_screencast.py [--cursor hidden|embedded] [--wait-frames] [-- COMMAND ARGS...]

Opens a ScreenCast session on the session bus (CreateSession, SelectSources for one monitor,
Start, OpenPipeWireRemote), prints one line `node=N width=W height=H fd=F` on standard output,
then runs COMMAND with `{fd}` and `{node}` in its arguments replaced by the PipeWire remote's
file descriptor (inherited) and the stream's node id, for example

    portal_screencast.py -- gst-launch-1.0 pipewiresrc fd={fd} path={node} ! video/x-raw ! fakesink

and closes the session when COMMAND ends, with COMMAND's exit status. Without COMMAND it closes
the session at once. Every portal answer other than success is an exit status of 3 with the
step and the answer on standard error.
"""

import argparse
import os
import subprocess
import sys

from gi.repository import Gio, GLib

PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SCREENCAST = "org.freedesktop.portal.ScreenCast"
CURSOR_MODES = {"hidden": 1, "embedded": 2}
MONITOR = 1
STEP_TIMEOUT_MS = 20000


class PortalRefused(Exception):
    pass


class ScreenCast:
    """One portal session; each request waits for its Response signal on the Request object."""

    def __init__(self, bus):
        self.bus = bus
        self.sender = bus.get_unique_name()[1:].replace(".", "_")
        self.loop = GLib.MainLoop()
        self.serial = 0

    def _request(self, step, method, parameters, fd_list=None):
        self.serial += 1
        token = f"media_agent_{os.getpid()}_{self.serial}"
        path = f"{PORTAL_PATH}/request/{self.sender}/{token}"
        answer = {}

        def on_response(_bus, _sender, _path, _interface, _signal, values):
            answer["response"], answer["results"] = values.unpack()
            self.loop.quit()

        # Subscribed before the call, so that a Response sent at once is not missed.
        subscription = self.bus.signal_subscribe(PORTAL, "org.freedesktop.portal.Request", "Response", path,
                                                 None, Gio.DBusSignalFlags.NO_MATCH_RULE, on_response)
        try:
            args = parameters(token)
            self.bus.call_sync(PORTAL, PORTAL_PATH, SCREENCAST, method, args, None, Gio.DBusCallFlags.NONE,
                               STEP_TIMEOUT_MS, None)
            timer = GLib.timeout_add(STEP_TIMEOUT_MS, self.loop.quit)
            self.loop.run()
            GLib.source_remove(timer) if "response" in answer else None
        finally:
            self.bus.signal_unsubscribe(subscription)
        if "response" not in answer:
            raise PortalRefused(f"{step}: no answer in {STEP_TIMEOUT_MS} ms")
        if answer["response"] != 0:
            raise PortalRefused(f"{step}: response {answer['response']}")
        return answer["results"]

    def open(self, cursor_mode):
        results = self._request("CreateSession", "CreateSession", lambda token: GLib.Variant(
            "(a{sv})", ({"handle_token": GLib.Variant("s", token),
                         "session_handle_token": GLib.Variant("s", token + "_session")},)))
        self.session = results["session_handle"]
        self._request("SelectSources", "SelectSources", lambda token: GLib.Variant(
            "(oa{sv})", (self.session, {"handle_token": GLib.Variant("s", token),
                                        "types": GLib.Variant("u", MONITOR),
                                        "multiple": GLib.Variant("b", False),
                                        "cursor_mode": GLib.Variant("u", cursor_mode)})))
        results = self._request("Start", "Start", lambda token: GLib.Variant(
            "(osa{sv})", (self.session, "", {"handle_token": GLib.Variant("s", token)})))
        streams = results.get("streams", [])
        if not streams:
            raise PortalRefused("Start: no stream")
        node, properties = streams[0]
        width, height = properties.get("size", (0, 0))
        reply, fds = self.bus.call_with_unix_fd_list_sync(
            PORTAL, PORTAL_PATH, SCREENCAST, "OpenPipeWireRemote", GLib.Variant("(oa{sv})", (self.session, {})),
            GLib.VariantType("(h)"), Gio.DBusCallFlags.NONE, STEP_TIMEOUT_MS, None, None)
        fd = fds.get(reply.unpack()[0])
        return node, width, height, fd

    def close(self):
        self.bus.call_sync(PORTAL, self.session, "org.freedesktop.portal.Session", "Close", None, None,
                           Gio.DBusCallFlags.NONE, STEP_TIMEOUT_MS, None)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cursor", choices=CURSOR_MODES, default="hidden")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    cast = ScreenCast(bus)
    try:
        node, width, height, fd = cast.open(CURSOR_MODES[options.cursor])
    except (PortalRefused, GLib.Error) as error:
        print(f"portal_screencast: {error}", file=sys.stderr)
        return 3
    print(f"node={node} width={width} height={height} fd={fd}", flush=True)
    status = 0
    if command:
        arguments = [a.replace("{fd}", str(fd)).replace("{node}", str(node)) for a in command]
        status = subprocess.run(arguments, pass_fds=(fd,)).returncode
    os.close(fd)
    cast.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
