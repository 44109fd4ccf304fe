#!/usr/bin/python3
"""Reads the velmonth demo form as a screen reader does, through AT-SPI: the control's tree,
the events it raises while a person's steps are taken through the accessible actions and text,
and what the form's own "Read Value" shows afterwards. Prints a transcript for comparison."""
import os
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

CONTROL = "Month picker"
# How long the whole run may wait for the program and for each step's events.
DEADLINE_SECONDS = 60
EVENTS = [
    "object:state-changed:focused",
    "object:children-changed",
    "object:property-change:accessible-name",
    "object:text-changed",
]
STATES = [
    ("focused", pyatspi.STATE_FOCUSED),
    ("selected", pyatspi.STATE_SELECTED),
    ("expanded", pyatspi.STATE_EXPANDED),
    ("editable", pyatspi.STATE_EDITABLE),
]
deadline = time.monotonic() + DEADLINE_SECONDS
heard = []


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def host_pid():
    """The program's process, once it is started: from the file the run writes, or the
    environment."""
    path = os.environ.get("VELMONTH_HOST_PID_FILE")
    if path:
        try:
            with open(path, encoding="ascii") as f:
                return int(f.read())
        except (OSError, ValueError):
            return None
    return int(os.environ["VELMONTH_HOST_PID"]) if "VELMONTH_HOST_PID" in os.environ else None


def host_ended():
    pid = host_pid()
    if pid is None:
        return False
    try:
        os.kill(pid, 0)
        return False
    except OSError:
        return True


def wait_for(what, found):
    """Pumps events until `found()` gives something; fails the run at the deadline, or at once
    when the program has ended."""
    while time.monotonic() < deadline:
        if host_ended():
            sys.exit(f"atspi: the program ended while waiting for {what}")
        pump()
        result = found()
        if result:
            return result
        time.sleep(0.05)
    sys.exit(f"atspi: gave up waiting for {what}")


def children(acc):
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)]


def find(acc, name, role=None):
    if acc is None:
        return None
    if acc.name == name and (role is None or acc.getRoleName() == role):
        return acc
    for child in children(acc):
        hit = find(child, name, role)
        if hit is not None:
            return hit
    return None


def line(acc):
    text = f'{acc.getRoleName()} "{acc.name}"'
    try:
        value = acc.queryText().getText(0, -1)
        text += f' = "{value}"'
    except NotImplementedError:
        pass
    if acc.description:
        text += f" ({acc.description})"
    states = acc.getState()
    text += "".join(" " + word for word, state in STATES if states.contains(state))
    if not states.contains(pyatspi.STATE_ENABLED):
        text += " disabled"
    try:
        actions = acc.queryAction()
        text += "".join(f" [{actions.getName(i)}]" for i in range(actions.nActions))
    except NotImplementedError:
        pass
    return text


def dump(title, acc, depth=0, out=None):
    if out is None:
        print(f"== {title}")
    print("  " * depth + line(acc))
    for child in children(acc):
        dump(title, child, depth + 1, out=True)


def on_event(event):
    try:
        source = f'{event.source.getRoleName()} "{event.source.name}"'
    except Exception:  # the part may be gone already
        source = "(gone)"
    kind = event.type
    if kind.startswith("object:state-changed") and not event.detail1:
        return  # a part losing a state: told again by the one gaining it
    heard.append(f"{kind} {source}")


def step(title, act, expect):
    """Takes one step and prints the events that tell it, once the expected one came."""
    heard.clear()
    act()
    wait_for(f"{expect} after {title}", lambda: any(expect in h for h in heard))
    # The step's other events are sent before the program answers a later question; on a busy
    # machine some come later still, so the step ends once a few questions brought nothing new.
    quiet = 0
    while quiet < 5 and time.monotonic() < deadline:
        before = len(heard)
        control_of(app).childCount
        pump()
        time.sleep(0.05)
        pump()
        quiet = quiet + 1 if len(heard) == before else 0
    print(f"== events: {title}")
    for event in sorted(set(heard)):
        print("  " + event)


def press(name, within=None):
    acc = wait_for(name, lambda: find(within or control_of(app), name))
    actions = acc.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) == "Press":
            actions.doAction(i)
            return
    sys.exit(f"atspi: {name} has no Press action")


def control_of(application):
    return find(application, CONTROL)


def the_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for application in children(desktop):
        if application is not None and control_of(application) is not None:
            return application
    return None


def bus_form(event):
    """An event as the registry lists it: "object:children-changed" is
    "Object:ChildrenChanged:"."""
    words = (event.split(":") + [""])[:3]
    return ":".join("".join(w.capitalize() for w in word.split("-")) for word in words)


def registered_events():
    """The events the accessibility registry tells programs someone listens to."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000,
                                None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    try:
        reply = bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                              "org.a11y.atspi.Registry", "GetRegisteredEvents", None,
                              GLib.VariantType("(a(ss))"), Gio.DBusCallFlags.NONE, 5000, None)
        return {event for _, event in reply.unpack()[0]}
    finally:
        bus.close_sync(None)


# A program sends only the events someone listens to, and learns of a listener that comes
# while it starts only by chance: the listeners are in place, as the registry says, before the
# run starts the program (ATSPI_READY_FILE tells it so).
pyatspi.Registry.registerEventListener(on_event, *EVENTS)
wait_for("the registry to list the listeners",
         lambda: {bus_form(e) for e in EVENTS} <= registered_events())
if os.environ.get("ATSPI_READY_FILE"):
    with open(os.environ["ATSPI_READY_FILE"], "w", encoding="ascii") as ready:
        ready.write("listening\n")
app = wait_for("the program's control", the_app)
control = control_of(app)
dump("closed", control)

step("the year field takes the focus",
     lambda: find(control, "Year").queryComponent().grabFocus(), "focused")
step("the drop button is pressed", lambda: press("Open calendar"), "children-changed")
dump("open", control_of(app))
step("next month", lambda: press("Next month"), "accessible-name")
step("a day is picked", lambda: press("15 January 2027"), "children-changed")
step("a year is written",
     lambda: find(control_of(app), "Year").queryEditableText().setTextContents("1995"),
     "text-changed")
# The form reads Value as a program does, and shows it beside the control.
press("Read Value", within=app)
shown = wait_for("the value read", lambda: find(app, "Value: 1995-01-01"))
print(f"== the form reads: {shown.name}")
dump("closed again", control_of(app))
