#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives the running program through the accessibility bus, as a screen reader user would.

    atspi_driver.py tree            checks what the tools see; prints "ok" or the faults
    atspi_driver.py start COUNT     types COUNT into the question count and presses 시작
    atspi_driver.py answer NAME...  presses the keyboard's buttons by name, then prints
                                    "announced TEXT" for each change of the result line
                                    the tools were told of, and "result TEXT"
    atspi_driver.py alert           prints "alert TEXT" for each text of the error box
    atspi_driver.py listening       prints "listening yes" while listen-to-all is on (its
                                    button reads 그만듣기), "listening no" otherwise
    atspi_driver.py switch          presses listen-to-all's button, then prints "listening
                                    yes|no", "told unavailable|available N" for the keys
                                    whose state change (enabled and sensitive) said so,
                                    and "keys unavailable|available|mixed" as they read now

Exits 1 on a fault, 2 when the program cannot be found on the bus.
"""
import sys
import time

import pyatspi
from gi.repository import GLib

PROGRAM = "eumgam"
KEY_NAMES = ["도 C4", "레 D4", "미 E4", "파 F4", "솔 G4", "라 A4", "시 B4",
             "도 C5", "레 D5", "미 E5", "파 F5", "솔 G5", "라 A5", "시 B5", "도 C6"]
RESULT_PREFIX = "정답률"


def pump(seconds):
    """Lets the bus deliver events for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not context.iteration(False):
            time.sleep(0.01)


def find_program(timeout=30, windows=2):
    # The program joins the bus once the bus is up, which asking for it here brings about.
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == PROGRAM and app.childCount >= windows:
                return app
        time.sleep(0.2)
    print(f"{PROGRAM} is not on the accessibility bus", file=sys.stderr)
    sys.exit(2)


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find(root, role, name=None, prefix=None):
    for node in walk(root):
        if node.getRole() != role:
            continue
        if name is not None and node.name != name:
            continue
        if prefix is not None and not node.name.startswith(prefix):
            continue
        return node
    return None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            if not action.doAction(i):
                raise RuntimeError(f"Press refused by {node.name}")
            return
    raise RuntimeError(f"{node.name} has no Press action")


def main_window(app):
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window.getRole() != pyatspi.ROLE_ALERT:
            return window
    return None


def check_tree(app):
    faults = []

    def expect(ok, what):
        if not ok:
            faults.append(what)

    window = main_window(app)
    expect(window is not None and window.getRole() == pyatspi.ROLE_FRAME,
           "the main window is not a frame")
    edit = find(app, pyatspi.ROLE_TEXT)
    expect(edit is not None and edit.name == "노드수", "the edit box is not named 노드수")
    if edit is not None:
        labels = [t.name for r in edit.getRelationSet()
                  if r.getRelationType() == pyatspi.RELATION_LABELLED_BY
                  for t in (r.getTarget(j) for j in range(r.getNTargets()))]
        expect("노드수" in labels, f"the edit box is labelled by {labels}")

    keyboard = find(app, pyatspi.ROLE_PANEL, name="건반")
    expect(keyboard is not None, "no keyboard group")
    if keyboard is not None:
        keys = [keyboard.getChildAtIndex(i) for i in range(keyboard.childCount)]
        expect([k.getRole() for k in keys] == [pyatspi.ROLE_PUSH_BUTTON] * 15,
               f"the keyboard holds {[k.getRoleName() for k in keys]}")
        expect([k.name for k in keys] == KEY_NAMES,
               f"the keys are named {[k.name for k in keys]}")
        # Side by side from left to right, each where its key is drawn.
        lefts = [k.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).x for k in keys]
        expect(all(b - a == 25 for a, b in zip(lefts, lefts[1:])),
               f"the keys stand at {lefts}")

    # No picture is left: the keyboard is its keys, and the pointer is hidden.
    pictures = [n for n in walk(app) if n.getRole() in (pyatspi.ROLE_IMAGE, pyatspi.ROLE_ICON)]
    expect(not pictures, f"{len(pictures)} pictures are shown")
    group = find(app, pyatspi.ROLE_PANEL, name="절대음감")
    expect(group is not None and group.childCount == 7,
           "the group box does not hold exactly its seven visible controls")

    alerts = [app.getChildAtIndex(i) for i in range(app.childCount)
              if app.getChildAtIndex(i).getRole() == pyatspi.ROLE_ALERT]
    expect(len(alerts) == 1, "the intro window is not an alert")
    if alerts:
        notice = find(alerts[0], pyatspi.ROLE_LABEL)
        expect(notice is not None and alerts[0].description == notice.name
               and "절대음감" in notice.name,
               "the intro window does not carry its notice as its description")

    for f in faults:
        print(f)
    if not faults:
        print("ok")
    return 0 if not faults else 1


def start(app, count):
    edit = find(app, pyatspi.ROLE_TEXT, name="노드수")
    if not edit.queryEditableText().setTextContents(count):
        raise RuntimeError("the question count could not be set")
    press(find(app, pyatspi.ROLE_PUSH_BUTTON, name="시작"))
    print("started")
    return 0


def answer(app, names):
    announced = []

    def on_name(event):
        name = event.source.name
        if event.source.getRole() == pyatspi.ROLE_LABEL and name.startswith(RESULT_PREFIX):
            announced.append(name)

    pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")
    pump(0.5)  # the program learns that someone listens
    keyboard = find(app, pyatspi.ROLE_PANEL, name="건반")
    keys = {keyboard.getChildAtIndex(i).name: keyboard.getChildAtIndex(i)
            for i in range(keyboard.childCount)}
    for name in names:
        press(keys[name])
        pump(0.1)
    # Each press plays its note for a second before the next is handled.
    end = time.monotonic() + 5 + 2 * len(names)
    while not announced and time.monotonic() < end:
        pump(0.1)
    pump(1.5)  # a second telling of the same change would come now
    for text in announced:
        print("announced", text)
    result = find(app, pyatspi.ROLE_LABEL, prefix=RESULT_PREFIX)
    print("result", result.name if result is not None else "")
    pyatspi.Registry.deregisterEventListener(on_name, "object:property-change:accessible-name")
    return 0


def alert(app):
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is None or window.getRole() != pyatspi.ROLE_ALERT:
            continue
        if not window.getState().contains(pyatspi.STATE_SHOWING):
            continue  # the intro, closed with 확인, stays as a hidden window
        for node in walk(window):
            if node.getRole() == pyatspi.ROLE_LABEL and node.name:
                print(f"alert {node.name}")
        return 0
    print("no error box", file=sys.stderr)
    return 1


def listening(app):
    window = main_window(app)
    on = find(window, pyatspi.ROLE_PUSH_BUTTON, name="그만듣기") is not None
    print(f"listening {'yes' if on else 'no'}")
    return 0


def switch(app):
    told = {}  # key name -> {event kind: enabled}

    def on_state(event):
        kind = str(event.type).rsplit(":", 1)[-1]
        if kind not in ("enabled", "sensitive") or event.source.name not in KEY_NAMES:
            return
        told.setdefault(event.source.name, {})[kind] = bool(event.detail1)

    pyatspi.Registry.registerEventListener(on_state, "object:state-changed")
    pump(0.5)  # the program learns that someone listens
    window = main_window(app)
    button = (find(window, pyatspi.ROLE_PUSH_BUTTON, name="전부듣기")
              or find(window, pyatspi.ROLE_PUSH_BUTTON, name="그만듣기"))
    press(button)
    end = time.monotonic() + 10
    while len(told) < len(KEY_NAMES) and time.monotonic() < end:
        pump(0.1)
    pump(0.5)  # a second telling would come now
    pyatspi.Registry.deregisterEventListener(on_state, "object:state-changed")
    listening(app)
    # A key counts when both of its events agree; one without the other is a fault to show.
    for word, enabled in (("unavailable", False), ("available", True)):
        count = sum(1 for kinds in told.values()
                    if kinds == {"enabled": enabled, "sensitive": enabled})
        if count:
            print(f"told {word} {count}")
    odd = sorted(name for name, kinds in told.items()
                 if set(kinds) != {"enabled", "sensitive"} or len(set(kinds.values())) != 1)
    if odd:
        print("told half of it", " ".join(odd))
    keyboard = find(app, pyatspi.ROLE_PANEL, name="건반")
    states = [keyboard.getChildAtIndex(i).getState() for i in range(keyboard.childCount)]
    enabled = [s.contains(pyatspi.STATE_ENABLED) and s.contains(pyatspi.STATE_SENSITIVE)
               for s in states]
    print("keys", "available" if all(enabled) else "unavailable" if not any(enabled)
          else "mixed")
    return 0


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command = sys.argv[1]
    app = find_program(windows=1 if command in ("alert", "listening") else 2)
    if command == "tree":
        return check_tree(app)
    if command == "start" and len(sys.argv) == 3:
        return start(app, sys.argv[2])
    if command == "answer":
        return answer(app, sys.argv[2:])
    if command == "alert":
        return alert(app)
    if command == "listening":
        return listening(app)
    if command == "switch":
        return switch(app)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
