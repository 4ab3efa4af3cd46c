"""The layering check finds what it is for, and finds nothing in this tree."""

import pathlib
import subprocess
import sys

import pytest

CHECK = pathlib.Path(__file__).with_name("check_layers.py")
SOURCE_DIR = CHECK.parents[2]
sys.path.insert(0, str(CHECK.parent))
from check_layers import LAYERS  # noqa: E402  the folders the check knows


def check(root):
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True,
                          text=True, check=False)


def test_this_tree_keeps_its_layers():
    done = check(SOURCE_DIR)
    assert done.returncode == 0, done.stdout + done.stderr


def tree(root, files):
    for folder in LAYERS:
        (root / folder).mkdir(parents=True, exist_ok=True)
    for name, text in files.items():
        (root / name).write_text(text)


@pytest.mark.parametrize(
    "name, text, fault",
    [
        ("scenarios/a.cpp", '#include "app/formats/x.hpp"\nnamespace adm1::scenarios {}\n',
         "scenarios/a.cpp:1: includes app/formats/x.hpp, from app/formats/"),
        ("model/b.hpp", '#include "solvers/c.hpp"\nnamespace adm1::model {}\n',
         "model/b.hpp:1: includes solvers/c.hpp"),
        ("host/d.cpp", '#include "model/layout.hpp"\nnamespace adm1::host {}\n',
         "host/d.cpp:1: includes model/layout.hpp"),
        ("app/core/e.cpp", '#include "app/studies/f.hpp"\nnamespace adm1::core {}\n',
         "app/core/e.cpp:1: includes app/studies/f.hpp"),
        ("app/commands/g.cpp", "namespace adm1::formats {}\n",
         "app/commands/g.cpp: declares namespace adm1::formats; app/commands/ is adm1::commands"),
        ("digesters/h.hpp", "namespace adm1::digest {}\n", "declares namespace adm1::digest"),
        ("python/i.cpp", "namespace adm1::python {\nauto f = core::scenario_figures(s, y, u);\n}\n",
         "python/i.cpp:2: calls scenario_figures, which the core evaluates"),
        ("app/studies/runner.cpp",
         "namespace adm1::studies {\nvoid g() { influent_at(t, c, 1.0, o); }\n}\n",
         "app/studies/runner.cpp:2: calls influent_at"),
        ("app/commands/k.cpp",
         "namespace adm1::commands {\nauto s = core::table_influent_source(t, c);\n}\n",
         "app/commands/k.cpp:2: calls table_influent_source"),
    ],
)
def test_an_upward_include_or_a_foreign_namespace_is_named(tmp_path, name, text, fault):
    tree(tmp_path, {name: text})
    done = check(tmp_path)
    assert done.returncode == 1
    assert fault in done.stdout


def test_downward_includes_and_nested_namespaces_pass(tmp_path):
    tree(tmp_path, {
        "app/commands/a.cpp": '#include "app/studies/b.hpp"\n#include "text/c.hpp"\n'
                              "namespace adm1::commands {}\n",
        "solvers/d.cpp": '#include "model/e.hpp"\nnamespace adm1::solvers::acid_base {}\n',
        "python/f.cpp": '#include <pybind11/pybind11.h>\n#include "app/core/g.hpp"\n'
                        "namespace adm1::python {}\n",
    })
    assert check(tmp_path).returncode == 0
