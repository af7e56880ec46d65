#!/usr/bin/env python3
"""Lists every include in src/ that goes from a lower layer to a higher one.

Prints one line per such include (file, line, the included header, both
layers) and exits with 1; prints nothing and exits with 0 when the layering
holds. Run from anywhere: `python3 tools/check_layers.py [source root]`.

The layers, from the ground up (a file may include its own layer and those
below it, never one above):

  0  core/                    the model, the project file, the mesh, the solver
  1  io/, report/, framework/ file formats, the report pages, the UI framework;
                              three siblings that never include one another
  2  app/platform/            the operating system behind one interface
  3  app/shell/               the program's surroundings: language, units,
                              preferences, logging, time stamps, start-up
  4  app/state.*              the application state record, and the headers
                              that declare the values it holds (STATE_PARTS)
  5  app/jobs/, app/commands/ background jobs and the actions on the state
  6  app/panels/, app/dialogs/, app/viewport/
                              the screens
  7  app/frame_loop.*, app/windows.*, app/main.cpp
                              the frame loop on top, which calls every screen

core, io and report also never include a UI library's header.
A file that no rule places is reported too: a new file goes into one of the
rooms (or gets a rule here).
"""

import os
import re
import sys

# Path prefixes relative to src/, first match wins.
LAYERS = [
    ("core/", 0, "core"),
    ("io/", 1, "io"),
    ("report/", 1, "report"),
    ("framework/", 1, "framework"),
    ("app/platform/", 2, "app/platform"),
    ("app/shell/", 3, "app/shell"),
    ("app/state.", 4, "app/state"),
    ("app/jobs/", 5, "app/jobs"),
    ("app/commands/", 5, "app/commands"),
    ("app/panels/", 6, "app/panels"),
    ("app/dialogs/", 6, "app/dialogs"),
    ("app/viewport/", 6, "app/viewport"),
    ("app/frame_loop.", 7, "app/frame loop"),
    ("app/windows.", 7, "app/frame loop"),
    ("app/main.cpp", 7, "app/frame loop"),
]

# Headers of higher rooms that declare the values the state record holds
# (the jobs' receivers and progress, the running capture, the models of the
# undo history, the waiting overlap pairs, the view's camera, handle drag,
# scene cache, renderer and the renderer's report): they sit on the state's layer, so
# they may include nothing above it.
STATE_PARTS = {
    "app/jobs/channel.h",
    "app/jobs/detached_thread.h",
    "app/jobs/intake.h",
    "app/jobs/jobs.h",
    "app/jobs/model_stamp.h",
    "app/commands/capture.h",
    "app/commands/snapshot.h",
    "app/commands/waiting_pairs.h",
    "app/viewport/camera.h",
    "app/viewport/gl_renderer.h",
    "app/viewport/handles.h",
    "app/viewport/render_report.h",
    "app/viewport/scene.h",
    "app/viewport/view_state.h",
    "app/viewport/viewport.h",
}

# Siblings of one layer that must not include one another.
SEALED = {"io", "report", "framework"}

# Libraries of the interface, kept out of core, io and report.
UI_HEADERS = re.compile(r"^(imgui|backends/imgui|GLFW/|vulkan/|GL/|imgui_)")
NO_UI = {"core", "io", "report"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCES = (".h", ".hpp", ".cpp", ".inc")


def layer_of(path):
    if path in STATE_PARTS:
        return 4, "app/state"
    for prefix, rank, name in LAYERS:
        if path.startswith(prefix):
            return rank, name
    return None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    root = os.path.normpath(root)
    problems = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            full = os.path.join(folder, name)
            path = os.path.relpath(full, root).replace(os.sep, "/")
            own = layer_of(path)
            if own is None:
                problems.append(f"{path}: in no layer (move it into a room, or place it here)")
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                lines = f.readlines()
            for number, line in enumerate(lines, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                quote, target = m.groups()
                if quote == "<":
                    if own[1] in NO_UI and UI_HEADERS.match(target):
                        problems.append(f"{path}:{number}: includes <{target}>, a UI header, from {own[1]}")
                    continue
                theirs = layer_of(target)
                if theirs is None:
                    continue  # a header beside the file, or generated
                if theirs[0] > own[0]:
                    problems.append(f"{path}:{number}: includes {target} ({theirs[1]}, layer {theirs[0]})"
                                    f" from {own[1]} (layer {own[0]})")
                elif theirs[0] == own[0] and own[1] in SEALED and theirs[1] != own[1]:
                    problems.append(f"{path}:{number}: includes {target} from its sibling {own[1]}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
