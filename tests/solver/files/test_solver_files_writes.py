"""Writes that cannot or should not replace the target: a file the writer may
not change, a folder where no new file can be made, a link to nowhere, a full
loop of links and Ctrl-C. Each refusal says why, and the file that was there stays as
it was, with no temporary file left beside it."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from ruzadeze import ZTR
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model

TESTS = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Run as root, a child gives up the right to bypass file permissions (its
# effective CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH) and so meets them as
# any user would.
_AS_A_USER = """
import ctypes, os
if os.geteuid() == 0:
    class _Hdr(ctypes.Structure):
        _fields_ = [("version", ctypes.c_uint32), ("pid", ctypes.c_int)]
    class _Caps(ctypes.Structure):
        _fields_ = [("effective", ctypes.c_uint32), ("permitted", ctypes.c_uint32), ("inheritable", ctypes.c_uint32)]
    _libc = ctypes.CDLL(None, use_errno=True)
    _hdr, _caps = _Hdr(0x20080522, 0), (_Caps * 2)()
    if _libc.capget(ctypes.byref(_hdr), _caps) != 0:
        raise OSError(ctypes.get_errno(), "capget")
    _caps[0].effective &= ~((1 << 1) | (1 << 2))
    if _libc.capset(ctypes.byref(_hdr), _caps) != 0:
        raise OSError(ctypes.get_errno(), "capset")
"""

_WRITE = """
from ruzadeze._model import Model
from ruzadeze._exception import ZoltraError
m = Model()
m.Params.OutputFlag = 0
x = m.addVar(name="x")
m.addConstr(x >= 1, name="c")
m.update()
try:
    m.write({target!r})
except ZoltraError as e:
    print("refused", e.errno, e.message)
else:
    print("written")
"""


def _child(code, **kw):
    env = dict(os.environ)
    paths = [os.path.abspath(p) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    env["PYTHONPATH"] = os.pathsep.join([TESTS] + paths)
    return subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent(code)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=env,
        cwd=TESTS,
        **kw,
    )


def _write_as_a_user(target):
    p = _child(_AS_A_USER + _WRITE.format(target=str(target)))
    out, err = p.communicate(timeout=60)
    assert p.returncode == 0, err
    return out.strip()


def test_a_read_only_file_is_not_replaced(tmp_path):
    target = tmp_path / "m.lp"
    target.write_text("old\n")
    os.chmod(target, 0o444)
    out = _write_as_a_user(target)
    assert out.startswith(f"refused {ZTR.Error.FILE_WRITE} Unable to open file '{target}' for writing")
    assert out.endswith("Permission denied")
    assert target.read_text() == "old\n"
    assert os.listdir(tmp_path) == ["m.lp"]


def test_a_read_only_folder_is_named_as_the_reason(tmp_path):
    folder = tmp_path / "ro"
    folder.mkdir()
    target = folder / "m.lp"
    target.write_text("old\n")
    os.chmod(folder, 0o555)
    try:
        out = _write_as_a_user(target)
    finally:
        os.chmod(folder, 0o755)
    assert f"no new file can be made in folder '{folder}': Permission denied" in out, out
    assert target.read_text() == "old\n"
    assert os.listdir(folder) == ["m.lp"]


def test_a_dangling_link_makes_the_file_it_names(tmp_path):
    link = tmp_path / "link.lp"
    link.symlink_to("made.lp")
    m = Model()
    x = m.addVar(name="x")
    m.addConstr(x >= 1, name="c")
    m.write(str(link))
    m.dispose()
    assert link.is_symlink()
    assert "c:" in (tmp_path / "made.lp").read_text()
    assert sorted(os.listdir(tmp_path)) == ["link.lp", "made.lp"]


def test_links_that_loop_are_refused_with_the_reason(tmp_path):
    target = tmp_path / "a.lp"
    (tmp_path / "b.lp").symlink_to("a.lp")
    target.symlink_to("b.lp")
    m = Model()
    m.addVar(name="x")
    with pytest.raises(ZoltraError, match="Too many levels of symbolic links") as e:
        m.write(str(target))
    assert e.value.errno == ZTR.Error.FILE_WRITE
    m.dispose()


@pytest.mark.long
def test_ctrl_c_stops_a_long_write_and_keeps_the_old_file(tmp_path):
    target = tmp_path / "big.lp"
    target.write_text("old\n")
    # The child says when it starts a write (of a model that takes a good
    # part of a second to write) and gets one Ctrl-C just after; a signal
    # that lands inside the write must stop it with its error (before,
    # writes ran to their end and the signal only reached Python after).
    p = _child(
        f"""
        import signal
        signal.signal(signal.SIGINT, signal.default_int_handler)
        from ruzadeze._model import Model
        from ruzadeze._exception import ZoltraError
        m = Model()
        m.Params.OutputFlag = 0
        x = m.addVars(400000, name="column_with_a_long_name")
        m.update()
        while True:
            try:
                print("writing", flush=True)
                m.write({str(target)!r})
            except ZoltraError as e:
                print("stopped", e.message, flush=True)
                break
            except KeyboardInterrupt:
                pass  # the signal came before the write began
        """
    )
    try:
        for _ in range(20):
            line = p.stdout.readline().strip()
            if line != "writing":
                break
            time.sleep(0.05)
            p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=60)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    assert p.returncode == 0, err
    assert line == f"stopped Writing file '{target}' was interrupted"
    # The target is the old file or one whole earlier write, never a part.
    text = target.read_text()
    assert text == "old\n" or text.rstrip().endswith("End")
    assert os.listdir(tmp_path) == ["big.lp"]
