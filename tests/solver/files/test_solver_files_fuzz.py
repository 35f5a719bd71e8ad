"""Model files mutated in many ways (cut, flipped bytes, lines inserted,
deleted or emptied, huge numbers and counts, compressed bombs, values that
are no numbers, text after the end line, a byte-order mark, bytes after the
compressed data) are read in child processes under a time limit. No read
may hang or crash; a cut file and a file with a value that is no number
are refused (a plain file that is cut naming the line where it ends); a
file changed only by blank lines and comments, by text
after its end line or by a byte-order mark reads as the model written (also
with huge comment lines in the library's own sections); any
other file that loads is a model that, written again in its format and
read back, is the same model."""

import gzip
import random
import re

import pytest

from ruzadeze import ZTR
from ruzadeze._model import Model
from support.modelfiles import read_files

SEED = 36
CASES_PER_FILE = 300


def base_models():
    """A MILP with every row sense and bound kind, a QP, and (MPS only) a
    model with SOS and general constraints."""
    out = []
    m = Model("milp")
    x = m.addVar(lb=-2, ub=7.5, name="x")
    y = m.addVar(vtype="I", lb=-3, ub=9, name="y")
    b = m.addVar(vtype="B", name="b")
    f = m.addVar(lb=-1e100, name="f")
    z = m.addVar(lb=1, name="z")
    m.addConstr(x + 2 * y - b >= -4, name="ge")
    m.addConstr(3 * x - y + f <= 11.25, name="le")
    m.addConstr(x + y + z + 4 * b == 6, name="eq")
    m.addRange(x - f, -3, 8, name="rg")
    m.setObjective(2 * x - y + 3 * b + z - 1.5)
    out.append(("milp", m, [".lp", ".mps", ".lp.gz", ".mps.gz"]))
    q = Model("qp")
    u = q.addVar(lb=-5, ub=5, name="u")
    v = q.addVar(lb=-5, ub=5, name="v")
    q.addConstr(u + v >= 1, name="c")
    q.setObjective(u * u + u * v + 2 * v * v - u)
    out.append(("qp", q, [".lp", ".mps"]))
    s = Model("sos")
    p = [s.addVar(ub=4, name="p%d" % k) for k in range(4)]
    r = s.addVar(ub=10, name="r")
    s.addSOS(ZTR.SOS_TYPE1, p[:3], [1, 2, 3])
    s.addGenConstrMax(r, p, name="mx")
    s.addConstr(p[0] + p[1] + p[2] + p[3] >= 2, name="c")
    s.setObjective(r + p[3])
    out.append(("sos", s, [".mps"]))
    for _, mm, _ in out:
        mm.Params.OutputFlag = 0
        mm.update()
    return out


def _lines(text):
    return text.split(b"\n")


# Values the readers must refuse in place of a number: NaN, and text of
# which only a prefix is a number (MPS; in LP "2junk" is the term 2 junk).
NOT_NUMBERS = {"mps": [b"nan", b"NaN", b"-nan", b"2,5", b"2junk", b"2d3"], "lp": [b"nan", b"NaN", b"-nan"]}
# Text after the end line, which must change nothing.
AFTER_END = {
    "mps": [b"ZTRTYPES\n x B\n y B", b"ZTRSOS\n 1 2 x 1 y 2", b"SOS\n S1 s9\n x 1\n y 2", b"*ZTRTYPES y C",
            b"ZTRGENERAL\n g MAX x 1 y -inf", b"COLUMNS\n    x obj 99"],
    "lp": [b"General Constraints\n g: x = MAX ( y , z )", b" c9: b = 1 -> x <= -1", b"bounds\n x <= -1",
           b"st\n c9: x + y >= 99"],
}
# Malformed text of each format, refused with its line.
MALFORMED = {"mps": [b"OBJSENSE\n    SIDEWAYS", b"OBJSENSE SIDEWAYS"],
             "lp": [b" c9: x 2 y >= 1", b" c9: 2 x . y >= 1", b" c9: x y >= 1", b" c9: 2 3 x >= 1"]}


def _numbers(words):
    return [i for i, w in enumerate(words) if w.strip(b"\n+-").replace(b".", b"", 1).isdigit()]


def mutate(rng, text, kind):
    """One mutation of the plain text: (label, new text). Labels starting
    with "cut" mark files that lost their end; "blank" files differ only by
    blank lines and comments, "same" ones in other ways the readers must
    ignore; "refuse" files hold text the readers must refuse."""
    lines = _lines(text)
    k = rng.randrange(13)
    if k == 9:
        words = text.split(b" ")
        i = rng.choice(_numbers(words))
        words[i] = rng.choice(NOT_NUMBERS[kind]) + (b"\n" if words[i].endswith(b"\n") else b"")
        return "refuse", b" ".join(words)
    if k == 10:
        return "same", text + rng.choice(AFTER_END[kind]) + rng.choice([b"", b"\n"])
    if k == 11:
        return "same", b"\xef\xbb\xbf" + text
    if k == 12:
        # Into the first section after the header lines (MPS), or the rows (LP).
        at = 1 if kind == "mps" else lines.index(b"st") + 1
        lines[at:at] = [rng.choice(MALFORMED[kind])]
        return "refuse", b"\n".join(lines)
    if k == 0:
        # Cut before the last line's end (trailing blanks aside).
        last = len(text.rstrip())
        end = text.rstrip().rfind(b"\n") + 1
        return "cut", text[: rng.randrange(0, end if end > 0 else last)]
    if k == 1:
        data = bytearray(text)
        for _ in range(rng.randint(1, 3)):
            at = rng.randrange(len(data))
            data[at] = rng.choice([data[at] ^ (1 << rng.randrange(8)), rng.randrange(256), ord(" "), ord("\n")])
        return "flip", bytes(data)
    if k == 2:
        at = rng.randrange(len(lines))
        lines.insert(at, rng.choice(lines))
        return "insert", b"\n".join(lines)
    if k == 3:
        del lines[rng.randrange(len(lines))]
        return "delete", b"\n".join(lines)
    if k == 4:
        comment = b"* a comment" if kind == "mps" else b"\\ a comment"
        for _ in range(rng.randint(1, 5)):
            lines.insert(rng.randrange(1, len(lines)), rng.choice([b"", b"   ", b"\t", b" \r", comment]))
        return "blank", b"\n".join(lines)
    if k == 5:
        # A number made huge, tiny, infinite or not a number.
        words = text.split(b" ")
        nums = _numbers(words)
        if nums:
            i = rng.choice(nums)
            huge = [b"1e400", b"-1e400", b"99999999999999999999", b"2147483648", b"nan", b"-inf", b"1e-400"]
            words[i] = rng.choice(huge) + (b"\n" if words[i].endswith(b"\n") else b"")
        return "number", b" ".join(words)
    if k == 6:
        # An empty line, then an unexpected line.
        at = rng.randrange(1, len(lines))
        lines[at:at] = [b"", rng.choice([b"XYZ", b"ROWS", b"COLUMNS", b" N", b"RHS x", b"st", b"bounds", b"+"])]
        return "odd", b"\n".join(lines)
    if k == 7:
        # Lines swapped.
        i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
        lines[i], lines[j] = lines[j], lines[i]
        return "swap", b"\n".join(lines)
    # A section or record repeated.
    at = rng.randrange(len(lines))
    n = rng.randint(1, 4)
    lines[at:at] = lines[at : at + n]
    return "repeat", b"\n".join(lines)


def shape(facts):
    """The model without names: what a writer may not change (names it may
    make legal)."""
    if not isinstance(facts, dict):
        return facts
    rows = sorted(((r[1], r[2], r[3]) for r in facts["rows"]), key=repr)
    return (facts["sense"], facts["objcon"], [c[1:] for c in facts["cols"]], rows, facts["q"], facts["other"])


def _write(path, data, gz):
    with open(path, "wb") as f:
        f.write(gzip.compress(data, mtime=0) if gz else data)


@pytest.fixture(scope="module")
def cases(tmp_path_factory):
    root = tmp_path_factory.mktemp("fuzz")
    rng = random.Random(SEED)
    cases = {}  # path -> (label, original path)
    originals = []
    for name, m, suffixes in base_models():
        for suffix in suffixes:
            orig = str(root / (name + suffix))
            m.write(orig)
            originals.append(orig)
            gz = suffix.endswith(".gz")
            with open(orig, "rb") as f:
                raw = f.read()
            text = gzip.decompress(raw) if gz else raw
            kind = "mps" if ".mps" in suffix else "lp"
            for n in range(CASES_PER_FILE):
                label, data = mutate(rng, text, kind)
                path = str(root / ("%s-%03d-%s%s" % (name, n, label, suffix)))
                _write(path, data, gz)
                cases[path] = (label, orig)
            if gz:
                # The compressed stream cut, and bombs: blanks by the MiB
                # inside the model and before and after it.
                for n in range(12):
                    path = str(root / ("%s-gzcut-%02d%s" % (name, n, suffix)))
                    with open(path, "wb") as f:
                        f.write(raw[: rng.randrange(len(raw))])
                    cases[path] = ("cut", orig)
                head, end, tail = text.rpartition(b"\n" + (b"ENDATA" if kind == "mps" else b"end"))
                for n, bomb in enumerate([b" " * (8 << 20), b"\n" * (8 << 20), (b" " * 255 + b"\n") * (1 << 15)]):
                    path = str(root / ("%s-bomb-%d%s" % (name, n, suffix)))
                    with open(path, "wb") as f:
                        f.write(gzip.compress(head + b"\n" + bomb + end + tail, 9, mtime=0))
                    cases[path] = ("blank", orig)
                path = str(root / ("%s-bomb-only%s" % (name, suffix)))
                _write(path, b"\n" * (8 << 20), True)
                cases[path] = ("cut", orig)
                # Bytes after the compressed data; a second member is fine.
                for n, extra in enumerate([b"x", b"\0" * 8, b"\x1f", raw[:10], b"\n"]):
                    path = str(root / ("%s-trailing-%d%s" % (name, n, suffix)))
                    with open(path, "wb") as f:
                        f.write(raw + extra)
                    cases[path] = ("refuse", orig)
                path = str(root / ("%s-members%s" % (name, suffix)))
                with open(path, "wb") as f:
                    f.write(raw + gzip.compress(b"\n* more\n", mtime=0))
                cases[path] = ("blank", orig)
            if b"ZTRGENERAL\n" in text:
                for n, (label, inject) in enumerate(_in_our_sections()):
                    path = str(root / ("%s-ours-%d%s.gz" % (name, n, suffix)))
                    _write(path, inject(text), True)
                    cases[path] = (label, orig)
    return root, originals, cases


def _in_our_sections():
    """Text put into the library's own sections and beside them: comment
    lines (many, or one longer than a line is held) change nothing; a line
    of ours longer than a reader keeps is refused."""
    def after(header, extra):
        return lambda text: text.replace(header, header + extra, 1)

    long_comment = b"* " + b"c" * (300 << 10) + b"\n"
    return [
        ("blank", after(b"ZTRGENERAL\n", b"* c\n" * 5000)),
        ("blank", after(b"SOS\n", b"* c\n" * 5000)),
        ("blank", after(b"ZTRGENERAL\n", long_comment)),
        ("blank", after(b"COLUMNS\n", long_comment)),
        ("refuse", after(b"ZTRGENERAL\n", b"   g MAX " + b"x" * (17 << 20) + b"\n")),
        ("refuse", after(b"ZTRGENERAL\n", b"*ZTRTYPES " + b"x" * (17 << 20) + b"\n")),
    ]


@pytest.mark.long
def test_mutated_files(cases):
    root, originals, cases = cases
    got = read_files(originals + sorted(cases), str(root), timeout=120, per_file=20)
    faults = []
    for orig in originals:
        assert got[orig][0] == "ok", got[orig]
        assert shape(got[orig][1]["again"]) == shape(got[orig][1]), orig
    seen = {}
    for path, (label, orig) in sorted(cases.items()):
        what, data = got[path]
        seen[label, what] = seen.get((label, what), 0) + 1
        if what not in ("ok", "error", "undecodable"):
            faults.append((path, what, data))
        elif label in ("cut", "refuse") and what != "error":
            faults.append((path, "a %s file loaded" % label, data["cols"]))
        elif label == "cut" and not path.endswith(".gz") and not re.search(r"': line \d+", data):
            faults.append((path, "a cut file refused without the line where it ends", data))
        elif label in ("blank", "same") and (what != "ok" or data != got[orig][1]):
            faults.append((path, "%s text changed the model" % label, data))
        elif what == "ok" and shape(data["again"]) != shape(data):
            faults.append((path, "written again, the model changed", data))
    assert not faults, "\n".join(map(repr, faults[:20]))
    # The mutations reached both outcomes.
    assert seen.get(("flip", "error"), 0) > 0 and seen.get(("flip", "ok"), 0) > 0, seen
    assert seen.get(("refuse", "error"), 0) > 100 and seen.get(("same", "ok"), 0) > 100, seen
