#!/usr/bin/python3
# The window as a screen reader finds it over AT-SPI: the preview and the
# thumbnail are images with a name and a description, the notice beside
# them is one label, and every control the keyboard reaches has a name.
# Usage: atspi_names.py WINDOW-TITLE. Prints what is wrong; exit status 1
# then, 0 when all is right.
import sys
import time

import pyatspi

APPLICATION = "tavrel-desktop"
CONTROLS = {"Preview", "Palm File Name:", "Open...", "Save...", "Send to HotSync"}


def nodes(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from nodes(child)


def window_titled(title):
    desktop = pyatspi.Registry.getDesktop(0)
    for _ in range(100):
        for i in range(desktop.childCount):
            application = desktop.getChildAtIndex(i)
            if application is None or application.name != APPLICATION:
                continue
            for j in range(application.childCount):
                window = application.getChildAtIndex(j)
                if window is not None and window.name == title:
                    return window
        time.sleep(0.1)
    return None


def problems(window):
    found = list(nodes(window))
    for name in ("Preview", "Thumbnail"):
        images = [n for n in found if n.getRoleName() == "image" and n.name == name]
        if len(images) != 1:
            yield f"{len(images)} images named {name!r}"
        elif not images[0].description:
            yield f"the image {name!r} has no description"
    notices = [n for n in found if n.getRoleName() == "label" and "Palm drawings" in n.name]
    if len(notices) != 1 or "\n" in notices[0].name:
        yield f"the notice is {[n.name for n in notices]!r}, not one label"
    focusable = [n for n in found if n.getState().contains(pyatspi.STATE_FOCUSABLE)]
    for node in focusable:
        if not node.name:
            yield f"a {node.getRoleName()} that the keyboard reaches has no name"
    names = {n.name for n in focusable}
    if names != CONTROLS:
        yield f"the keyboard reaches {sorted(names)!r}, not {sorted(CONTROLS)!r}"


def main():
    window = window_titled(sys.argv[1])
    if window is None:
        print(f"no window {sys.argv[1]!r} of {APPLICATION} over AT-SPI")
        return 1
    wrong = list(problems(window))
    for line in wrong:
        print(line)
    return 1 if wrong else 0


sys.exit(main())
