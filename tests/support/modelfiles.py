"""Reading model files in child processes, for tests that must survive a
reader that hangs or crashes.

`read_files(paths)` reads each file in a child process (many files per
child) under a time limit and returns, per path, ("ok", facts), ("error",
message), ("undecodable", message) for a model whose names are not UTF-8
text, or ("hang" / "crash", detail). A child that hangs or dies is
narrowed down by halves until the file that did it is found. The child's
facts of a model that loaded are its `facts()` plus the facts of the model
written again in the same format and read back (`again`).

`refused(path)` is the message of the read error a file raises.

`scip_read(paths)` reads each file with SCIP's reader (pyscipopt) in a child
process and solves it: per path, (status, objective or None), ("refused",
message), or ("crashed (code N)", None) for a file whose reading ended the
child."""

import json
import math
import os
import subprocess
import sys
import textwrap
import time

_HERE = os.path.dirname(os.path.abspath(__file__))
_TESTS = os.path.dirname(_HERE)


def _num(v):
    return v if math.isfinite(v) else ("inf" if v > 0 else "-inf")


def facts(m):
    """What a model is: objective sense and constant, columns (name, type,
    bounds, cost), rows (name, sense, rhs, terms by column position),
    quadratic objective terms, and the counts of the other constraints."""
    m.update()
    cols = [(v.VarName, v.VType, _num(v.LB), _num(v.UB), _num(v.Obj)) for v in m.getVars()]
    rows = []
    for c in m.getConstrs():
        r = m.getRow(c)
        terms = sorted((r.getVar(k).index, r.getCoeff(k)) for k in range(r.size()))
        rows.append((c.ConstrName, c.Sense, _num(c.RHS), terms))
    obj = m.getObjective()
    q = []
    if hasattr(obj, "getVar1"):
        q = sorted(
            (tuple(sorted((obj.getVar1(k).index, obj.getVar2(k).index))), obj.getCoeff(k)) for k in range(obj.size())
        )
    return {
        "sense": m.ModelSense,
        "objcon": _num(m.ObjCon),
        "cols": cols,
        "rows": rows,
        "q": q,
        "other": [m.NumSOS, m.NumGenConstrs, m.NumQConstrs],
    }


def _child(listfile):
    """Reads every file named in `listfile`; one JSON line per file, to
    `listfile` + ".out"."""
    import ruzadeze
    from ruzadeze._exception import ZoltraError

    with open(listfile) as f:
        paths = json.load(f)
    with open(listfile + ".out", "w") as out:
        _read_each(paths, out, ruzadeze, ZoltraError)


def _read_each(paths, out, ruzadeze, ZoltraError):
    for path in paths:
        try:
            m = ruzadeze.read(path)
        except ZoltraError as e:
            out.write(json.dumps([path, "error", str(e)]) + "\n")
            out.flush()
            continue
        m.Params.OutputFlag = 0
        try:
            got = facts(m)
        except UnicodeDecodeError as e:
            # Names that are not UTF-8 text cannot be compared.
            m.dispose()
            out.write(json.dumps([path, "undecodable", str(e)]) + "\n")
            out.flush()
            continue
        # Written again in its own format and read back.
        base = os.path.basename(path)
        kind = ".mps" if ".mps" in base else ".lp"
        again_path = path + ".again" + kind
        try:
            m.write(again_path)
            back = ruzadeze.read(again_path)
            back.Params.OutputFlag = 0
            got["again"] = facts(back)
            back.dispose()
        except ZoltraError as e:
            got["again"] = "error: " + str(e)
        finally:
            if os.path.exists(again_path):
                os.remove(again_path)
        m.dispose()
        out.write(json.dumps([path, "ok", got]) + "\n")
        out.flush()


_serial = [0]


def _start(paths, workdir):
    """Starts a child reading `paths`: (process, listfile, start time)."""
    _serial[0] += 1
    listfile = os.path.join(workdir, "batch-%d-%d.json" % (os.getpid(), _serial[0]))
    with open(listfile, "w") as f:
        json.dump(paths, f)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(
        [_TESTS] + [os.path.abspath(p) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    )
    cmd = [sys.executable, "-c", "import sys; from support.modelfiles import _child; _child(sys.argv[1])", listfile]
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env, cwd=_TESTS)
    return p, listfile, time.monotonic()


def _finish(child, timeout):
    """Waits for a child (at most `timeout` seconds from its start): the
    answers it gave, and how it ended ("crash" or "hang", with detail)."""
    p, listfile, started = child
    try:
        _, err = p.communicate(timeout=max(0.1, started + timeout - time.monotonic()))
        status, detail = "crash", (err or "")[-2000:] + " (exit %d)" % p.returncode
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        status, detail = "hang", "no answer in %g s" % timeout
    done = {}
    try:
        with open(listfile + ".out") as f:
            lines = f.read().splitlines()
    except OSError:
        lines = []
    for line in lines:
        try:
            path, what, data = json.loads(line)
        except ValueError:
            continue
        done[path] = (what, data)
    return done, status, detail


def read_files(paths, workdir, timeout=60.0, per_file=10.0, batch=250, jobs=4):
    """Reads `paths` in child processes, `batch` files per child and `jobs`
    children at a time, each child given `timeout` seconds (`per_file` for a
    file read alone); see the module text."""
    results = {}
    paths = list(paths)
    todo = [paths[k : k + batch] for k in range(0, len(paths), batch)]
    while todo:
        # A few children at a time.
        running = [(files, _start(files, workdir)) for files in todo[:jobs]]
        del todo[:jobs]
        for files, child in running:
            limit = max(per_file, min(timeout, per_file * len(files)))
            done, status, detail = _finish(child, limit)
            results.update(done)
            rest = [p for p in files if p not in done]
            if not rest:
                continue
            # Files are answered in order: the first one without an answer
            # was being read when the child stopped. It is read again alone
            # (to tell it from a batch that only ran out of time), the rest
            # in a new batch.
            culprit = rest[0]
            single, st, det = _finish(_start([culprit], workdir), per_file)
            results[culprit] = single.get(culprit, (st, det))
            if rest[1:]:
                todo.append(rest[1:])
    return results


# Reads each file with SCIP's reader and prints one JSON line per file as it
# goes: [path, status, objective or None].
SCIP_CHILD = textwrap.dedent(
    """
    import json, sys
    import pyscipopt
    for path in sys.argv[1:]:
        m = pyscipopt.Model()
        m.hideOutput()
        try:
            m.readProblem(path)
        except OSError as e:
            print(json.dumps([path, "refused", str(e)]), flush=True)
            continue
        m.optimize()
        obj = m.getObjVal() if m.getNSols() else None
        print(json.dumps([path, m.getStatus(), obj]), flush=True)
    """
)


def other_reader_env():
    """The environment of a child that runs another product's reader: under
    the sanitizers, what that reader keeps until exit (or a leak check that
    cannot stop its threads) says nothing about our code."""
    env = dict(os.environ)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    return env


def scip_read(paths):
    """SCIP's status and optimum per file; a file whose reading ends the
    child (a crash) is "crashed", and the files after it are read anew."""
    got = {}
    todo = list(paths)
    while todo:
        proc = subprocess.run([sys.executable, "-c", SCIP_CHILD, *todo], capture_output=True, text=True, timeout=300,
                              env=other_reader_env())
        got.update({p: (s, o) for p, s, o in map(json.loads, proc.stdout.splitlines())})
        todo = [p for p in todo if p not in got]
        if todo:
            assert proc.returncode != 0, proc.stderr
            got[todo.pop(0)] = ("crashed (code %d)" % proc.returncode, None)
    return got


def refused(path):
    """The message of the read error that reading the file at `path`
    raises (a file read error: anything else fails the test)."""
    import pytest
    import ruzadeze
    from ruzadeze import ZTR
    from ruzadeze._exception import ZoltraError

    with pytest.raises(ZoltraError) as e:
        ruzadeze.read(path)
    assert e.value.errno == ZTR.Error.FILE_READ
    return e.value.message
