#!/usr/bin/env python3
"""The folders are layers: an include only ever points to the folder's own
layer or one below it, and every folder declares the one namespace named
after it (and namespaces nested in that one). The front ends take the
influent and the plant figures from the samples the core fills: none of
them evaluates either itself.

    tests/layers/check_layers.py [SOURCE_DIR]

Prints every include that points upwards and every file in another
namespace, and exits 1 if there is any.
"""

import pathlib
import re
import sys

# Each folder, its namespace and the folders it may include from besides its
# own. Below everything: text/ (numbers and quoted text in messages).
LAYERS = {
    "text": ("text", []),
    "model": ("model", ["text"]),
    "block_interface": ("block_interface", ["text", "model"]),
    "digesters": ("digesters", ["text", "model", "block_interface"]),
    "solvers": ("solvers", ["text", "model", "block_interface"]),
    "host": ("host", ["text", "block_interface"]),
    "scenarios": ("scenarios", ["text", "model"]),
    "app/formats": ("formats", ["text", "model", "scenarios"]),
    "app/core": ("core", ["text", "model", "scenarios", "app/formats", "block_interface", "host"]),
    "app/studies": (
        "studies",
        ["text", "model", "scenarios", "app/formats", "block_interface", "host", "app/core"],
    ),
    "app/commands": (
        "commands",
        ["text", "model", "scenarios", "app/formats", "block_interface", "host", "app/core",
         "app/studies"],
    ),
    "python": (
        "python",
        ["text", "model", "scenarios", "app/formats", "block_interface", "host", "app/core",
         "app/studies"],
    ),
}

# The front ends of runs (the command, the Python module, a study's run), and
# what only the core evaluates for them.
FRONT_ENDS = ("app/commands", "python", "app/studies/runner.cpp")
CORE_ONLY = re.compile(r"\b(scenario_figures|plant_figures|influent_at|influent_source|"
                       r"table_influent_source|constant_influent_source|constant_influent)\s*\(")

SOURCES = (".cpp", ".hpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
NAMESPACE = re.compile(r"^namespace\s+(adm1(?:::\w+)*)\s*\{", re.M)


def layer_of(path):
    """The layer a path (relative to the source directory) lies in, if any."""
    for folder in sorted(LAYERS, key=len, reverse=True):
        if path == folder or path.startswith(folder + "/"):
            return folder
    return None


def faults(root):
    found = []
    for folder, (namespace, below) in LAYERS.items():
        for file in sorted((root / folder).rglob("*")):
            if file.suffix not in SOURCES:
                continue
            where = file.relative_to(root).as_posix()
            front_end = any(where == f or where.startswith(f + "/") for f in FRONT_ENDS)
            text = file.read_text(errors="replace")
            for line_no, line in enumerate(text.splitlines(), 1):
                if match := INCLUDE.match(line):
                    target = layer_of(match.group(1))
                    if target is not None and target != folder and target not in below:
                        found.append(f"{where}:{line_no}: includes {match.group(1)}, "
                                     f"from {target}/, which is not below {folder}/")
                elif front_end and (call := CORE_ONLY.search(line)):
                    found.append(f"{where}:{line_no}: calls {call.group(1)}, which the core "
                                 "evaluates for every front end")
            expected = "adm1::" + namespace
            for declared in NAMESPACE.findall(text):
                if declared != expected and not declared.startswith(expected + "::"):
                    found.append(f"{where}: declares namespace {declared}; "
                                 f"{folder}/ is {expected}")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2])
    missing = [folder for folder in LAYERS if not (root / folder).is_dir()]
    if missing:
        print("no such folder: " + ", ".join(missing), file=sys.stderr)
        return 2
    found = faults(root)
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
