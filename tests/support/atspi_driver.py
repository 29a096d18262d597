#!/usr/bin/python3
"""Drives a running application through its accessibility tree, as assistive technology does.

One JSON command per input line, one JSON answer per output line:
  {"op": "find", "role": "push button", "name": "Anrufen", "timeout": 20}
      -> {"ok": true} once an element with that role and accessible name is showing
  {"op": "press", "role": "push button", "name": "Anrufen", "timeout": 20}
      -> presses it (its first action)
  {"op": "settext", "name": "Rufnummer", "text": "0301234", "timeout": 20}
      -> replaces the text of the editable element with that accessible name
  {"op": "waittext", "text": "Bereit", "timeout": 20}
      -> {"ok": true} once any showing element's name or text contains it
  {"op": "waittext", "pattern": "\\d+:\\d\\d", "timeout": 20}
      -> the same for a name or text that the regular expression matches whole
  {"op": "count", "pattern": "Bert.*", "count": 2, "timeout": 20}
      -> {"ok": true, "count": 2} once exactly that many showing elements match whole
  {"op": "keys", "keys": ["Down", "Return"]}
      -> types those keys (X key names) into whatever has the keyboard: Qt leaves popup menus
         out of the accessibility tree, so an open menu is worked by keyboard
  {"op": "waitpopup", "timeout": 20}
      -> {"ok": true} once a popup (an open menu) is mapped on the display: the menu is not in
         the tree, so the X server is asked (a press opens a menu only once the application got
         round to the click)
  {"op": "dump"}
      -> {"ok": true, "tree": [...]} every showing element as "role 'name' text"
  {"op": "describe", "role": "check box", "name": "Nicht stoeren", "timeout": 20}
      -> {"ok": true, "states": ["checked", ...], "actions": ["Toggle", ...], "extents": [x, y, w, h]}
  {"op": "act", "role": "check box", "name": "Nicht stoeren", "action": "Toggle", "timeout": 20}
      -> performs the action of that name (not the first one)
  {"op": "waitstate", "role": "check box", "name": "Nicht stoeren", "state": "checked", "value": true}
      -> {"ok": true} once the element has (value true) or lacks (false) that state
  {"op": "actall", "role": "push button", "name": "A", "action": "Press", "timeout": 20}
      -> like act, but on a showing element whose name matches the pattern "name" whole
The role may be left out; "app" names the application (default: any application whose name
contains "avoro"). "within" limits find, press and settext to the descendants of the showing
element with that name (a dialog whose button shares its name with one in the main window):
  {"op": "press", "within": "Weiterleiten an", "role": "push button", "name": "Weiterleiten"}
"""

import json
import re
import subprocess
import sys
import time

import gi
import pyatspi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


# X keysyms of the keys that "keys" can type.
KEYSYMS = {"Down": 0xFF54, "Up": 0xFF52, "Return": 0xFF0D, "Escape": 0xFF1B, "Tab": 0xFF09}


def applications(wanted):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and wanted.lower() in (app.name or "").lower():
            # Read the window as it is now: libatspi's cache keeps elements whose widgets
            # Qt has already dropped, and misses the ones that replaced them.
            app.set_cache_mask(Atspi.Cache.NONE)
            app.clear_cache()
            yield app


def showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def text_of(acc):
    try:
        t = acc.queryText()
        return t.getText(0, t.characterCount)
    except Exception:
        return ""


def walk(acc, depth=0):
    if acc is None or depth > 60:
        return
    yield acc
    try:
        count = acc.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def editable(acc):
    try:
        acc.queryEditableText()
        return True
    except Exception:
        return False


def enabled(acc):
    # Qt offers no action on a disabled widget; a press waits until it can be pressed.
    try:
        return acc.getState().contains(pyatspi.STATE_ENABLED)
    except Exception:
        return False


def find(cmd, want=None):
    return next(find_all(cmd, want), None)


def find_all(cmd, want=None):
    """Every showing element with the name and role asked for (and, given `want`, for
    which want(element) holds: a label often carries the same name as its field)."""
    for app in applications(cmd.get("app", "avoro")):
        for acc in walk(scope(app, cmd.get("within"))):
            if not showing(acc):
                continue
            if cmd.get("name") is not None and acc.name != cmd["name"]:
                continue
            if cmd.get("role") and acc.getRoleName() != cmd["role"]:
                continue
            if want is not None and not want(acc):
                continue
            yield acc


def scope(app, within):
    """The element whose descendants a command looks at: the application, or the first
    showing element named `within` (none when there is no such element yet)."""
    if within is None:
        return app
    return next((acc for acc in walk(app) if showing(acc) and acc.name == within), None)


def contains_text(cmd):
    if "pattern" in cmd:
        pattern = re.compile(cmd["pattern"])
        matches = lambda s: pattern.fullmatch(s) is not None
    else:
        matches = lambda s: cmd["text"] in s
    for app in applications(cmd.get("app", "avoro")):
        for acc in walk(app):
            if showing(acc) and (matches(acc.name or "") or matches(text_of(acc))):
                return True
    return False


def until(cmd, probe):
    deadline = time.monotonic() + float(cmd.get("timeout", 20))
    while True:
        result = probe()
        if result or time.monotonic() > deadline:
            return result
        time.sleep(0.1)


def x_query(args):
    try:
        return subprocess.run(args, capture_output=True, text=True, timeout=10).stdout
    except (OSError, subprocess.SubprocessError):
        return ""


def popup_showing():
    """Whether a popup is mapped on the display (DISPLAY): Qt maps a menu as a window that
    bypasses the window manager (override-redirect), unlike the application's windows."""
    tree = x_query(["xwininfo", "-root", "-children"])
    for window in re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.MULTILINE):
        info = x_query(["xwininfo", "-id", window])
        if "Map State: IsViewable" in info and "Override Redirect State: yes" in info:
            return True
    return False


def press(acc):
    # A user's click: Qt offers a checkable button's "Toggle" first, which flips the state
    # without the click that the application listens to.
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    index = names.index("Press") if "Press" in names else 0
    action.doAction(index)
    return True


def count(cmd):
    pattern = re.compile(cmd["pattern"])
    n = 0
    for app in applications(cmd.get("app", "avoro")):
        for acc in walk(app):
            if showing(acc) and (pattern.fullmatch(acc.name or "") or pattern.fullmatch(text_of(acc))):
                n += 1
    return n


def acting(cmd, want, act):
    """Finds the element and acts on it. Qt drops an element's object path when the widget's
    accessible object is rebuilt; an element found a moment before may then be gone. Such an
    action never reached the widget, so it is found again and tried again."""
    deadline = time.monotonic() + float(cmd.get("timeout", 20))
    while True:
        acc = until(dict(cmd, timeout=max(0.0, deadline - time.monotonic())), lambda: find(cmd, want))
        if acc is None:
            return {"ok": False, "error": "not found"}
        error = "action had no effect"
        # Every match in turn: a stale twin of the element may come first.
        for candidate in [acc] + list(find_all(cmd, want))[1:]:
            try:
                if act(candidate):
                    return {"ok": True}
            except Exception as e:
                if "No such object path" not in str(e):
                    raise
                error = str(e)
        if time.monotonic() > deadline:
            return {"ok": False, "error": error}
        time.sleep(0.1)


def state_names(acc):
    try:
        return sorted(pyatspi.stateToString(s) for s in acc.getState().getStates())
    except Exception:
        return []


def action_names(acc):
    try:
        action = acc.queryAction()
        return [action.getName(i) for i in range(action.nActions)]
    except Exception:
        return []


def describe(acc):
    try:
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        extents = [box.x, box.y, box.width, box.height]
    except Exception:
        extents = []
    return {"ok": True, "states": state_names(acc), "actions": action_names(acc), "extents": extents}


def act_named(name):
    def act(acc):
        action = acc.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if name not in names:
            return False
        action.doAction(names.index(name))
        return True
    return act


def handle_more(cmd):
    op = cmd.get("op")
    if op == "describe":
        acc = until(cmd, lambda: find(cmd))
        return describe(acc) if acc is not None else {"ok": False, "error": "not found"}
    if op == "act":
        return acting(cmd, enabled, act_named(cmd["action"]))
    if op == "waitstate":
        wanted = bool(cmd.get("value", True))
        def probe():
            acc = find(cmd)
            return acc is not None and (cmd["state"] in state_names(acc)) == wanted
        return {"ok": bool(until(cmd, probe))}
    if op == "actall":
        pattern = re.compile(cmd["name"])
        def matching(acc):
            return pattern.fullmatch(acc.name or "") is not None and enabled(acc)
        return acting(dict(cmd, name=None), matching, act_named(cmd["action"]))
    return None


def handle(cmd):
    more = handle_more(cmd)
    if more is not None:
        return more
    op = cmd.get("op")
    if op == "find":
        return {"ok": until(cmd, lambda: find(cmd)) is not None}
    if op == "press":
        return acting(cmd, enabled, press)
    if op == "settext":
        def settext(acc):
            # The call's own answer is not reliable across toolkits; the field's text is.
            acc.queryEditableText().setTextContents(cmd["text"])
            return until(dict(cmd, timeout=5), lambda: text_of(acc) == cmd["text"])
        return acting(cmd, editable, settext)
    if op == "waittext":
        return {"ok": bool(until(cmd, lambda: contains_text(cmd)))}
    if op == "count":
        wanted = int(cmd.get("count", 1))
        n = until(cmd, lambda: count(cmd) if count(cmd) == wanted else 0)
        return {"ok": n == wanted, "count": count(cmd)}
    if op == "keys":
        for key in cmd["keys"]:
            Atspi.generate_keyboard_event(KEYSYMS[key], None, Atspi.KeySynthType.SYM)
            time.sleep(0.1)
        return {"ok": True}
    if op == "waitpopup":
        return {"ok": bool(until(cmd, popup_showing))}
    if op == "dump":
        tree = []
        for app in applications(cmd.get("app", "avoro")):
            for acc in walk(app):
                if showing(acc):
                    tree.append("%s '%s' %s" % (acc.getRoleName(), acc.name, text_of(acc)[:60]))
        return {"ok": True, "tree": tree}
    return {"ok": False, "error": "unknown op"}


def main():
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            answer = handle(json.loads(line))
        except Exception as e:  # an element that vanished mid-walk, a bad line
            answer = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
