#!/usr/bin/python3
"""What a screen reader gets from the running program over AT-SPI.

Called by screen_reader.sh with the program running on a private accessibility bus:
  screen_reader.py readouts   the roll-out is opened through its accessible action, then every
                              readout must carry its left text as name and what it shows as text
                              ("-55.50 mV", "12.34 OFF"), pressing Recovery must switch it on,
                              the current slider must carry its value; the membrane readout's
                              text changes are counted for a few seconds and must come at most a
                              few times a second
  screen_reader.py about      the about box must be there as a dialog, its memo read-only
  screen_reader.py windows    the Stimulus and Features windows must be there as windows (frame
                              or dialog), named by their titles
Prints what it found; exits 1 with a line starting "FAIL:" when something is missing.
"""
import re
import sys
import time

import pyatspi
from gi.repository import GLib

NUMBER = r"-?\d+\.\d\d"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for _ in range(100):
        for app in desktop:
            if app is None:
                continue
            for window in app:
                if window is not None and window.name.startswith("Spikarium"):
                    return app
        time.sleep(0.1)
    fail("the program is not on the accessibility bus")


def walk(node, parents=()):
    """Every accessible under node, with the names of its ancestors."""
    for child in node:
        if child is None:
            continue
        yield child, parents
        yield from walk(child, parents + (child.name,))


def text_of(acc):
    try:
        text = acc.queryText()
    except NotImplementedError:
        return None
    # The readouts change with every tick, and the count and the text are two calls: a text that
    # grew between them comes back cut ("-0.35 OF"). Read again until the count held.
    for _ in range(20):
        count = text.characterCount
        shown = text.getText(0, count)
        if text.characterCount == count:
            break
    return shown


def find(app, predicate, what, seconds=5):
    deadline = time.time() + seconds
    while True:
        for acc, parents in walk(app):
            if predicate(acc, parents):
                return acc
        if time.time() > deadline:
            fail("no " + what)
        time.sleep(0.2)


def press(acc):
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            action.doAction(i)
            return
    fail(f"'{acc.name}' offers no Press action")


def readouts():
    app = application()
    roll = find(app, lambda a, p: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                and a.name.replace(" ", "") == "Status", "roll-out button")
    press(roll)

    # (group, name, text pattern) of each readout as the window shows them at start: the run goes
    # on, recovery and phase are off, the mouse has not been over the chart.
    expected = [
        ("Status", "Membrain", NUMBER + " mV"),
        ("Status", "Current In", NUMBER + " pA"),
        ("Status", "Recovery", NUMBER + " OFF"),
        ("Status", "Phase", NUMBER + " OFF"),
        ("Mouse", "Membrain", NUMBER + " mV"),
        ("Mouse", "Current", NUMBER + " pA"),
    ]
    labels = {}
    for group, name, pattern in expected:
        acc = find(app, lambda a, p: a.getRole() == pyatspi.ROLE_LABEL and a.name == name
                   and p and p[-1] == group, f"readout '{name}' in the group '{group}'")
        shown = text_of(acc)
        if shown is None or not re.fullmatch(pattern, shown):
            fail(f"readout '{group}/{name}' reads {shown!r}, expected /{pattern}/")
        deadline = time.time() + 5
        while not acc.getState().contains(pyatspi.STATE_SHOWING):
            if time.time() > deadline:
                fail(f"readout '{group}/{name}' is not showing after the roll-out opened")
            time.sleep(0.2)
        print(f"{group}/{name}: {shown!r}, described as {acc.description!r}")
        labels[(group, name)] = acc

    # A switching readout is pressed like a button: Recovery shows its trace, and says so.
    recovery = labels[("Status", "Recovery")]
    press(recovery)
    deadline = time.time() + 5
    while not re.fullmatch(NUMBER + " pA", text_of(recovery) or ""):
        if time.time() > deadline:
            fail(f"pressing Recovery left it reading {text_of(recovery)!r}, expected '… pA'")
        time.sleep(0.2)
    print(f"Status/Recovery after Press: {text_of(recovery)!r}")

    slider = find(app, lambda a, p: a.getRole() == pyatspi.ROLE_SLIDER, "current slider")
    if slider.name != "Input Current":
        fail(f"the current slider is named {slider.name!r}")
    value = slider.queryValue()
    print(f"slider {slider.name!r}: {value.currentValue} in {value.minimumValue} .. "
          f"{value.maximumValue}")
    if not value.minimumValue <= value.currentValue <= value.maximumValue or value.currentValue == 0:
        fail(f"the current slider's value {value.currentValue} is not the set current")

    # The membrane potential changes at every 10 ms tick; a screen reader must hear of it only a
    # few times a second.
    membrain = labels[("Status", "Membrain")]
    changes = []

    def listener(event):
        if event.source == membrain:
            changes.append(event.any_data)

    pyatspi.Registry.registerEventListener(listener, "object:text-changed:insert")
    seconds = 3
    GLib.timeout_add(seconds * 1000, pyatspi.Registry.stop)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(listener, "object:text-changed:insert")
    print(f"membrane readout: {len(changes)} text changes in {seconds} s, last {changes[-1:]}")
    if not changes:
        fail("no text change of the membrane readout reached the bus while the run went on")
    if len(changes) > seconds * 4 + 2:
        fail(f"{len(changes)} text changes in {seconds} s: more than four a second")
    if not all(re.fullmatch(NUMBER + " mV", c) for c in changes):
        fail(f"a text change carried something else than the shown text: {changes}")


def about():
    app = application()
    dialog = find(app, lambda a, p: a.getRole() == pyatspi.ROLE_DIALOG
                  and a.name.startswith("About box:"), "about box with the role dialog")
    print(f"about box: {dialog.getRoleName()} {dialog.name!r}")
    memo = find(dialog, lambda a, p: text_of(a) is not None and "FileVersion:" in text_of(a),
                "memo with the version information")
    editable = memo.getState().contains(pyatspi.STATE_EDITABLE)
    print(f"memo: {memo.getRoleName()}, editable {editable}")
    if editable:
        fail("the about box's memo is editable")
    ok = find(dialog, lambda a, p: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "OK",
              "OK button")
    print(f"OK button: {ok.getRoleName()}")


def windows():
    app = application()
    for title in ("Spikarium: Stimulus", "Spikarium: Features"):
        window = find(app, lambda a, p: a.name == title, f"window {title!r}")
        print(f"{title}: {window.getRoleName()}")
        if window.getRole() not in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG):
            fail(f"{title!r} is announced as {window.getRoleName()}, not as a window")


if __name__ == "__main__":
    {"readouts": readouts, "about": about, "windows": windows}[sys.argv[1]]()
    print("ok")
