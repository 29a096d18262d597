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
  {"op": "dump"}
      -> {"ok": true, "tree": [...]} every showing element as "role 'name' text"
The role may be left out; "app" names the application (default: any application whose name
contains "avoro").
"""

import json
import sys
import time

import pyatspi


def applications(wanted):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and wanted.lower() in (app.name or "").lower():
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


def find(cmd):
    for app in applications(cmd.get("app", "avoro")):
        for acc in walk(app):
            if not showing(acc):
                continue
            if cmd.get("name") is not None and acc.name != cmd["name"]:
                continue
            if cmd.get("role") and acc.getRoleName() != cmd["role"]:
                continue
            return acc
    return None


def contains_text(cmd):
    for app in applications(cmd.get("app", "avoro")):
        for acc in walk(app):
            if showing(acc) and (cmd["text"] in (acc.name or "") or cmd["text"] in text_of(acc)):
                return True
    return False


def until(cmd, probe):
    deadline = time.monotonic() + float(cmd.get("timeout", 20))
    while True:
        result = probe()
        if result or time.monotonic() > deadline:
            return result
        time.sleep(0.1)


def handle(cmd):
    op = cmd.get("op")
    if op == "find":
        return {"ok": until(cmd, lambda: find(cmd)) is not None}
    if op == "press":
        acc = until(cmd, lambda: find(cmd))
        if acc is None:
            return {"ok": False, "error": "not found"}
        acc.queryAction().doAction(0)
        return {"ok": True}
    if op == "settext":
        acc = until(cmd, lambda: find(cmd))
        if acc is None:
            return {"ok": False, "error": "not found"}
        return {"ok": bool(acc.queryEditableText().setTextContents(cmd["text"]))}
    if op == "waittext":
        return {"ok": bool(until(cmd, lambda: contains_text(cmd)))}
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
            answer = {"ok": False, "error": str(e)}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
