#!/usr/bin/env python3
"""The layering check on a small source tree of its own: each case is one
file with one include, and whether the check must report it."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check_layers.py")

# (file, its include line, reported?)
CASES = [
    ("core/a.cpp", '#include "core/b.h"', False),
    ("core/c.cpp", '#include "io/d.h"', True),                       # core below io
    ("io/e.cpp", '#include "core/b.h"', False),
    ("io/f.cpp", '#include "report/g.h"', True),                     # siblings
    ("report/h.cpp", '#include "framework/i.h"', True),              # siblings
    ("report/j.cpp", "#include <imgui.h>", True),                    # a UI header below the interface
    ("framework/k.cpp", "#include <imgui.h>", False),
    ("framework/l.cpp", '#include "app/state.h"', True),
    ("app/platform/m.cpp", '#include "app/shell/language.h"', True),
    ("app/shell/n.cpp", '#include "app/platform/paths.h"', False),
    ("app/state.cpp", '#include "app/jobs/jobs.h"', False),          # a part of the state
    ("app/state.cpp", '#include "app/jobs/o.h"', True),
    ("app/jobs/jobs.h", '#include "app/commands/p.h"', True),        # a state part reaching up
    ("app/jobs/q.cpp", '#include "app/commands/p.h"', False),        # jobs and commands are peers
    ("app/commands/r.cpp", '#include "app/panels/s.h"', True),
    ("app/viewport/t.cpp", '#include "app/dialogs/u.h"', False),     # screens are peers
    ("app/panels/v.cpp", '#include "app/windows.h"', True),
    ("app/panels/w.cpp", '#include "app/frame_loop.h"', True),
    ("app/frame_loop.cpp", '#include "app/panels/s.h"', False),
    ("app/main.cpp", '#include "app/frame_loop.h"', False),
    ("app/x.cpp", '#include "core/b.h"', True),                      # a file in no room
]


def main():
    with tempfile.TemporaryDirectory() as root:
        expected = set()
        for k, (path, line, reported) in enumerate(CASES):
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "a", encoding="utf-8") as f:
                f.write(f"// case {k}\n{line}\n")
            if reported:
                expected.add(path)
        run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        reported = {line.split(":")[0] for line in run.stdout.splitlines()}
        failures = []
        for path, line, want in CASES:
            got = path in reported
            # state.cpp holds two cases, one reported: the file is reported.
            if path == "app/state.cpp":
                continue
            if got != want:
                failures.append(f"{path} with {line}: {'reported' if got else 'not reported'}, expected the opposite")
        state_lines = [l for l in run.stdout.splitlines() if l.startswith("app/state.cpp")]
        if len(state_lines) != 1 or "app/jobs/o.h" not in state_lines[0]:
            failures.append(f"app/state.cpp: expected only the include of app/jobs/o.h, got {state_lines}")
        if (run.returncode != 0) != bool(expected):
            failures.append(f"exit code {run.returncode}")
        # A clean tree: nothing printed, exit code 0.
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "app", "panels"))
        with open(os.path.join(root, "app", "panels", "y.cpp"), "w", encoding="utf-8") as f:
            f.write('#include "app/state.h"\n#include "app/commands/p.h"\n#include "core/b.h"\n')
        clean = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        if clean.stdout or clean.returncode != 0:
            failures.append(f"clean tree: exit {clean.returncode}, printed {clean.stdout!r}")
    for f in failures:
        print(f)
    print(f"{len(CASES) + 1 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
