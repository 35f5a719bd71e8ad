"""The checks that the solver library's folders and the modules' folders are
layers: scripts/check-layers.py, run on a small library of two folders,
`low/` below `high/` (and with `high/` in rooms), and on the tree itself;
and the build's link of each folder with those below it alone
(cmake/layers.cmake), run on a small library of three (and with a room)."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check-layers.py"

LAYERS = "# bottom first\nlow  # the ground floor\nhigh  # what uses it\n"

# A library whose arrows all point down.
CLEAN = {
    "low/low.hpp": "#pragma once\n\nnamespace ztr {\n\nint base(int x);\n\n}  // namespace ztr\n",
    "low/low.cpp": ('#include "low/low.hpp"\n\nnamespace ztr {\n\n'
                    "int base(int x) { return x + 1; }\n\n}  // namespace ztr\n"),
    "high/high.hpp": "#pragma once\n\nnamespace ztr {\n\nint top(int x);\n\n}  // namespace ztr\n",
    "high/high.cpp": ('#include "high/high.hpp"\n#include "low/low.hpp"\n\nnamespace ztr {\n\n'
                      "int top(int x) { return base(x) * 2; }\n\n}  // namespace ztr\n"),
}


def run_check(tmp_path, changes, layers=LAYERS, modules=None):
    """Runs the check on the clean library with `changes` (file -> text)
    made, the folders listed by `layers` and the module folders' files
    `modules` (path from the top -> text): its exit code and its output."""
    # The script checks the folders beside the one it is in.
    (tmp_path / "scripts").mkdir()
    shutil.copy(SCRIPT, tmp_path / "scripts")
    (tmp_path / "solver").mkdir()
    (tmp_path / "solver" / "layers.txt").write_text(layers)
    tree = {**{f"solver/{rel}": text for rel, text in {**CLEAN, **changes}.items()}, **(modules or {})}
    for rel, text in tree.items():
        path = tmp_path / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    done = subprocess.run([sys.executable, str(tmp_path / "scripts" / SCRIPT.name)], capture_output=True, text=True,
                          timeout=60)
    return done.returncode, done.stdout + done.stderr


def test_a_library_of_layers_passes(tmp_path):
    rc, out = run_check(tmp_path, {})
    assert (rc, out.strip()) == (0, "layers: 4 files of 2 solver folders (low high) and 0 files of 12 module folders "
                                    "checked")


@pytest.mark.parametrize("changes, problem", [
    ({"low/low.cpp": '#include "high/high.hpp"\n' + CLEAN["low/low.cpp"]},
     'solver/low/low.cpp:1: low/ includes "high/high.hpp" of a folder listed after it'),
    ({"low/low.hpp": CLEAN["low/low.hpp"].replace("int base(int x);", "int base(int x);\nint top(int x);")},
     "solver/low/low.hpp: declares top, defined in high/, listed after low/"),
    # A call through a declaration of its own (as the C interface's header gives
    # every folder) still points up.
    ({"low/low.cpp": ('#include "low/low.hpp"\n\nnamespace ztr {\n\nint top(int x);\n\n'
                      "int base(int x) { return x > 0 ? top(x - 1) : 0; }\n\n}  // namespace ztr\n")},
     "solver/low/low.cpp: calls top, defined in high/, listed after low/"),
    ({"low/a.hpp": '#pragma once\n#include "low/b.hpp"\n', "low/b.hpp": '#pragma once\n#include "low/a.hpp"\n'},
     "include circle: solver/low/a.hpp -> solver/low/b.hpp -> solver/low/a.hpp"),
    ({"low/a.cpp": "namespace ztr {\n\nint b(int x);\n\nint a(int x) { return x ? b(x - 1) : 0; }\n\n}  // namespace ztr\n",
      "low/b.cpp": "namespace ztr {\n\nint a(int x);\n\nint b(int x) { return x ? a(x - 1) : 1; }\n\n}  // namespace ztr\n"},
     "folder circle: solver/low/a.cpp -> solver/low/b.cpp -> solver/low/a.cpp"),
    # A file calls a function of a file that includes its header.
    ({"low/a.hpp": "#pragma once\n\nnamespace ztr {\n\nint a(int x);\n\n}  // namespace ztr\n",
      "low/a.cpp": ('#include "low/a.hpp"\n\nnamespace ztr {\n\nint b(int x);\n\n'
                    "int a(int x) { return b(x) + 1; }\n\n}  // namespace ztr\n"),
      "low/b.cpp": ('#include "low/a.hpp"\n\nnamespace ztr {\n\nint b(int x) { return x; }\n\n'
                    "int c(int x) { return a(x); }\n\n}  // namespace ztr\n")},
     "folder circle: solver/low/a.cpp -> solver/low/b.cpp -> solver/low/a.cpp"),
    # In angle brackets: the library's root is on the include path.
    ({"low/low.cpp": "#include <high/high.hpp>\n" + CLEAN["low/low.cpp"]},
     'solver/low/low.cpp:1: low/ includes "high/high.hpp" of a folder listed after it'),
], ids=["include-up", "declare-up", "call-up", "include-circle", "call-circle", "include-and-call-circle",
        "include-up-in-angle-brackets"])
def test_an_arrow_up_or_a_circle_fails(tmp_path, changes, problem):
    rc, out = run_check(tmp_path, changes)
    assert rc == 1
    assert problem in out.splitlines()


@pytest.mark.parametrize("call", ["s.top(1)", "s->top(1)", "Other::top(1)"])
def test_a_member_of_the_same_name_is_no_call_up(tmp_path, call):
    low = ('#include "low/low.hpp"\n\nnamespace ztr {\n\n'
           f"template <class S> int base_of(S s) {{ return {call}; }}\n\n"
           "int base(int x) { return x + 1; }\n\n}  // namespace ztr\n")
    rc, out = run_check(tmp_path, {"low/low.cpp": low})
    assert rc == 0, out


def test_a_folder_listed_with_headers_includes_only_those_below_it(tmp_path):
    # As engines/ includes store/elements.hpp alone of store/.
    layers = "low\nhigh low/low.hpp\n"
    other = {"low/other.hpp": "#pragma once\n"}
    (tmp_path / "with").mkdir()
    rc, out = run_check(tmp_path / "with", {**other, "high/high.cpp": '#include "low/other.hpp"\n' + CLEAN["high/high.cpp"]},
                        layers)
    assert (rc, out.splitlines()[0]) == (
        1, 'solver/high/high.cpp:1: high/ includes "low/other.hpp"; of the folders before it, only low/low.hpp')
    (tmp_path / "without").mkdir()
    rc, out = run_check(tmp_path / "without", other, layers)
    assert rc == 0, out


# high/ in rooms, bottom first: inner/ calls low/, outer/ calls inner/, and
# the file beside the rooms calls outer/.
ROOM_LAYERS = "low\nhigh/inner\nhigh/outer\nhigh  # above its rooms\n"


def room(name, calls, includes=()):
    """A room's header and file: `name` calls `calls`, including its own
    header and `includes`."""
    head = f"#pragma once\n\nnamespace ztr {{\n\nint {name}(int x);\n\n}}  // namespace ztr\n"
    lines = "".join(f'#include "{i}"\n' for i in (f"high/{name}/{name}.hpp", *includes))
    body = f"{lines}\nnamespace ztr {{\n\nint {name}(int x) {{ return {calls}(x) + 1; }}\n\n}}  // namespace ztr\n"
    return {f"high/{name}/{name}.hpp": head, f"high/{name}/{name}.cpp": body}


ROOMS = {
    **room("inner", "base", ["low/low.hpp"]),
    **room("outer", "inner", ["high/inner/inner.hpp"]),
    "high/high.cpp": CLEAN["high/high.cpp"].replace('#include "low/low.hpp"', '#include "high/outer/outer.hpp"')
    .replace("base(x)", "outer(x)"),
}


def test_rooms_listed_in_order_pass(tmp_path):
    rc, out = run_check(tmp_path, ROOMS, ROOM_LAYERS)
    assert (rc, out.strip()) == (0, "layers: 8 files of 4 solver folders (low high/inner high/outer high) and 0 files "
                                    "of 12 module folders checked")


@pytest.mark.parametrize("changes, problem", [
    (room("inner", "base", ["low/low.hpp", "high/outer/outer.hpp"]),
     'solver/high/inner/inner.cpp:3: high/inner/ includes "high/outer/outer.hpp" of a folder listed after it'),
    ({"high/inner/inner.cpp": room("inner", "base")["high/inner/inner.cpp"].replace(
        "namespace ztr {\n\n", "namespace ztr {\n\nint outer(int x);\n\n", 1).replace("base(x)", "outer(x)")},
     "solver/high/inner/inner.cpp: calls outer, defined in high/outer/, listed after high/inner/"),
    ({"high/inner/inner.hpp": room("inner", "base")["high/inner/inner.hpp"].replace(
        "int inner(int x);", "int inner(int x);\nint outer(int x);")},
     "solver/high/inner/inner.hpp: declares outer, defined in high/outer/, listed after high/inner/"),
    # The files beside the rooms sit above them.
    (room("outer", "inner", ["high/inner/inner.hpp", "high/high.hpp"]),
     'solver/high/outer/outer.cpp:3: high/outer/ includes "high/high.hpp" of a folder listed after it'),
    ({"high/outer/outer.cpp": room("outer", "inner")["high/outer/outer.cpp"].replace(
        "namespace ztr {\n\n", "namespace ztr {\n\nint top(int x);\n\n", 1).replace("inner(x)", "top(x)")},
     "solver/high/outer/outer.cpp: calls top, defined in high/, listed after high/outer/"),
    # A room's header by its path from the folder around it.
    ({"high/high.cpp": ROOMS["high/high.cpp"].replace('"high/outer/outer.hpp"', '"outer/outer.hpp"')},
     'solver/high/high.cpp:2: "outer/outer.hpp" is not named with its folder ("high/outer/outer.hpp")'),
], ids=["include-up", "call-up", "declare-up", "include-the-folder-around", "call-the-folder-around",
        "path-from-the-folder-around"])
def test_an_arrow_up_between_rooms_fails(tmp_path, changes, problem):
    rc, out = run_check(tmp_path, {**ROOMS, **changes}, ROOM_LAYERS)
    assert rc == 1
    assert problem in out.splitlines()


def test_the_headers_a_folder_is_listed_with_bind_its_rooms(tmp_path):
    layers = ROOM_LAYERS.replace("high  #", "high low/low.hpp  #")
    other = {"low/other.hpp": "#pragma once\n"}
    (tmp_path / "with").mkdir()
    wider = room("inner", "base", ["low/low.hpp", "low/other.hpp"])
    rc, out = run_check(tmp_path / "with", {**ROOMS, **other, **wider}, layers)
    assert (rc, out.splitlines()[0]) == (
        1, 'solver/high/inner/inner.cpp:3: high/inner/ includes "low/other.hpp"; of the folders before high/, only '
           "low/low.hpp")
    (tmp_path / "without").mkdir()
    rc, out = run_check(tmp_path / "without", {**ROOMS, **other}, layers)
    assert rc == 0, out


@pytest.mark.parametrize("layers, problem", [
    ("low\nhigh/inner\nhigh\n", "solver folders not in solver/layers.txt: high/outer"),
    ("low\nhigh\nhigh/inner\nhigh/outer\n", "solver/layers.txt lists a folder below its rooms: high/ before its "
                                               "room high/inner/, high/ before its room high/outer/"),
    (ROOM_LAYERS + "high/gone\n", "solver/layers.txt lists folders that do not exist: high/gone"),
], ids=["room-not-listed", "folder-before-its-rooms", "room-missing"])
def test_rooms_listed_wrongly_fail(tmp_path, layers, problem):
    rc, out = run_check(tmp_path, ROOMS, layers)
    assert (rc, out.strip()) == (1, "check-layers: " + problem)


MODULES = {
    "interop/interop.hpp": "#pragma once\n",
    "platform/ztr.h": "#pragma once\n",
    "attrkit/attrkit.hpp": "#pragma once\n",
    "model/model.hpp": "#pragma once\n",
    "model/model.cpp": '#include "model.hpp"\n#include "interop.hpp"\n#include "ztr.h"\n#include <vector>\n',
}


@pytest.mark.parametrize("changes, problem", [
    ({"model/model.cpp": '#include "attrkit.hpp"\n'},
     'model/model.cpp:1: includes "attrkit.hpp" (attrkit/attrkit.hpp); model/ includes model/, interop/, platform/ only'),
    ({"model/model.cpp": '#include "../attrkit/attrkit.hpp"\n'},
     'model/model.cpp:1: includes "../attrkit/attrkit.hpp" (attrkit/attrkit.hpp); model/ includes model/, interop/, '
     'platform/ only'),
    ({"interop/interop.hpp": '#pragma once\n#include "ztr.h"\n'},
     'interop/interop.hpp:2: includes "ztr.h" (platform/ztr.h); interop/ includes interop/ only'),
    ({"interop/a.cpp": "namespace interop {\n\nint b(int x);\n\nint a(int x) { return x ? b(x - 1) : 0; }\n\n}  // namespace interop\n",
      "interop/b.cpp": "namespace interop {\n\nint a(int x);\n\nint b(int x) { return x ? a(x - 1) : 1; }\n\n}  // namespace interop\n"},
     "folder circle: interop/a.cpp -> interop/b.cpp -> interop/a.cpp"),
], ids=["model-includes-attrkit", "by-a-path", "interop-includes-platform", "interop-circle"])
def test_a_module_folder_includes_its_own_interop_and_platform_only(tmp_path, changes, problem):
    rc, out = run_check(tmp_path, {}, modules={**MODULES, **changes})
    assert rc == 1
    assert problem in out.splitlines()


def test_module_folders_that_include_down_pass(tmp_path):
    rc, out = run_check(tmp_path, {}, modules=MODULES)
    assert rc == 0, out


def tool(name):
    """A build tool: beside the interpreter (the environment's) or on PATH."""
    here = pathlib.Path(sys.executable).parent / name
    return str(here) if here.exists() else shutil.which(name)


# Three folders: each calls the one below it. `twice` is defined in low/ and
# in high/ (another signature), `note` in mid/ and in high/ (another
# namespace): a name the folder's own files or a folder below define too.
LINKED = {
    "low/low.cpp": ("namespace ztr {\n\nint twice(int x) { return 2 * x; }\n\n"
                    "int base(int x) { return twice(x) + 1; }\n\n}  // namespace ztr\n"),
    "mid/mid.cpp": ("namespace ztr {\n\nint base(int x);\n\nint note(int x) { return x; }\n\n"
                    "int middle(int x) { return note(base(x)); }\n\n}  // namespace ztr\n"),
    "high/high.cpp": ("namespace ztr {\n\nint middle(int x);\n\ndouble twice(double x) { return x + x; }\n\n"
                      "namespace up {\nint note(int x) { return -x; }\n}  // namespace up\n\n"
                      "int top(int x) { return middle(x) + (int) twice(1.0) + up::note(x); }\n\n}  // namespace ztr\n"),
}


def link_layers(tmp_path, changes, layers="low\nmid\nhigh\n"):
    """Builds the three folders of LINKED, with `changes`, as the library is
    built, the folders listed by `layers`: its exit code and output."""
    src = tmp_path / "src"
    for rel, text in {**LINKED, **changes}.items():
        (src / rel).parent.mkdir(parents=True, exist_ok=True)
        (src / rel).write_text(text)
    (src / "layers.txt").write_text(layers)
    (src / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.26)\nproject(layered LANGUAGES CXX)\n"
        "set(CMAKE_POSITION_INDEPENDENT_CODE ON)\n"
        f'include("{ROOT}/cmake/layers.cmake")\n'
        "ruzadeze_layered_library(layered LAYERS layers.txt)\n")
    cmake, ninja = tool("cmake"), tool("ninja")
    if not cmake or not ninja:
        pytest.skip("needs cmake and ninja")
    # The build tools run without a sanitizer runtime the tests' interpreter
    # may have preloaded.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    env["CMAKE_BUILD_PARALLEL_LEVEL"] = "2"
    out = ""
    for args in ([cmake, "-S", str(src), "-B", str(tmp_path / "build"), "-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={ninja}"],
                 [cmake, "--build", str(tmp_path / "build")]):
        done = subprocess.run(args, capture_output=True, text=True, timeout=300, env=env)
        out += done.stdout + done.stderr
        if done.returncode:
            return done.returncode, out
    return 0, out


def test_layers_that_call_down_link(tmp_path):
    rc, out = link_layers(tmp_path, {})
    assert rc == 0, out


@pytest.mark.parametrize("changes, symbol", [
    # A call of a name its own folder defines too, with another signature.
    ({"low/low.cpp": LINKED["low/low.cpp"].replace("return twice(x) + 1;", "return (int) twice(1.0 * x) + 1;")
      .replace("namespace ztr {\n\n", "namespace ztr {\n\ndouble twice(double x);\n\n", 1)},
     "ztr::twice(double)"),
    # A call of a name a folder below defines too, in another namespace.
    ({"mid/mid.cpp": LINKED["mid/mid.cpp"].replace("return note(base(x));", "return up::note(base(x));")
      .replace("namespace ztr {\n\n", "namespace ztr {\n\nnamespace up {\nint note(int x);\n}\n\n", 1)},
     "ztr::up::note(int)"),
    # The address of a function above, taken and never called.
    ({"low/low.cpp": LINKED["low/low.cpp"] + "\nnamespace ztr {\n\nint top(int x);\n\nvoid *top_address() { return (void *) &top; }\n\n}  // namespace ztr\n"},
     "ztr::top(int)"),
], ids=["own-folder-defines-the-name", "folder-below-defines-the-name", "address-taken"])
def test_a_folder_that_reaches_up_fails_the_link(tmp_path, changes, symbol):
    rc, out = link_layers(tmp_path, changes)
    assert rc != 0
    assert f"undefined reference to `{symbol}'" in out, out


@pytest.mark.parametrize("calls, symbol", [("base", None), ("middle", "ztr::middle(int)")],
                         ids=["down", "up-to-the-folder-around"])
def test_a_room_links_as_a_layer_of_its_own(tmp_path, calls, symbol):
    # mid/room/ sits below the file beside it, mid/mid.cpp.
    text = (f"namespace ztr {{\n\nint {calls}(int x);\n\nint room(int x) {{ return {calls}(x); }}\n\n"
            "}  // namespace ztr\n")
    rc, out = link_layers(tmp_path, {"mid/room/room.cpp": text}, "low\nmid/room\nmid\nhigh\n")
    if symbol is None:
        assert rc == 0, out
    else:
        assert rc != 0
        assert f"undefined reference to `{symbol}'" in out, out


@pytest.mark.long
def test_the_library_is_layered():
    done = subprocess.run([sys.executable, str(SCRIPT)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
