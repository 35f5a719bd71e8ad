"""The C signatures the tests' ctypes bindings declare (tests/support/solverlib.py)
against the library's header, platform/ztr.h: a binding copied by hand that
drifts from its declaration would pass wrong arguments silently."""

import ctypes as C
import pathlib
import re

import pytest

from support import solverlib

HEADER = pathlib.Path(__file__).resolve().parents[2] / "platform" / "ztr.h"

HANDLES = ("ZTRenv", "ZTRmodel", "ZTRbatch", "void")
# A parameter's or result's C type (blanks made single) -> its ctypes type.
SCALARS = {"int": C.c_int, "unsigned int": C.c_uint, "double": C.c_double, "char": C.c_char}
POINTEES = {"int": C.c_int, "double": C.c_double, "size_t": C.c_size_t, "long long": C.c_longlong}


def ctype_of(text, typedefs):
    """The ctypes type of a C type as the header writes it, without const."""
    t = " ".join(re.sub(r"\bconst\b", "", text).replace("*", " * ").split())
    if t in typedefs:
        return typedefs[t]
    if t == "void":
        return None
    if t in SCALARS:
        return SCALARS[t]
    base, stars = t.rstrip(" *"), t.count("*")
    if base == "char":
        return {1: C.c_char_p, 2: C.POINTER(C.c_char_p)}[stars]
    if base in HANDLES:
        return {1: C.c_void_p, 2: C.POINTER(C.c_void_p)}[stars]
    if base in POINTEES and stars == 1:
        return C.POINTER(POINTEES[base])
    raise ValueError(f"no ctypes type for the C type {text!r}")


def split_params(text):
    parts, depth, cur = [], 0, ""
    for ch in text:
        depth += (ch == "(") - (ch == ")")
        if ch == "," and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    return [p.strip() for p in parts + [cur] if p.strip() and p.strip() != "void"]


def without_name(param):
    """`const double *lb` -> `const double *`; `int` stays."""
    m = re.match(r"^(.*?[\s*])(\w+)$", param)
    return m.group(1).strip() if m and m.group(1).strip() not in ("", "const", "unsigned") else param


def header_signatures():
    """{function: (result, [parameters])} of every ZTR_API declaration, in
    ctypes types (a callback as a CFUNCTYPE of its own)."""
    text = re.sub(r"//[^\n]*", "", re.sub(r"/\*.*?\*/", "", HEADER.read_text(), flags=re.S))
    typedefs = {}
    for res, name, params in re.findall(r"typedef\s+([\w\s*]+?)\s*\(\s*\*\s*(\w+)\s*\)\s*\(([^)]*)\)\s*;", text):
        typedefs[name] = C.CFUNCTYPE(ctype_of(res, {}), *[ctype_of(without_name(p), {}) for p in split_params(params)])
    sigs = {}
    for decl in re.findall(r"^\s*ZTR_API\s+([^;{]*?)\s*;", text, re.M | re.S):
        m = re.match(r"^(.*?)\b(ZTR\w+)\s*\((.*)\)$", " ".join(decl.split()))
        res, name, params = m.groups()
        sigs[name] = (ctype_of(res, typedefs), [ctype_of(without_name(p), typedefs) for p in split_params(params)])
    return sigs


def shape(t):
    """What a ctypes type passes: a scalar type, or ("pointer", depth, the
    type pointed to at the end; None for void). char * is c_char_p or a
    pointer to c_char alike."""
    depth = 0
    while True:
        if t is C.c_char_p:
            return ("pointer", depth + 1, C.c_char)
        if t is C.c_void_p:
            return ("pointer", depth + 1, None)
        if isinstance(t, type) and issubclass(t, C._Pointer):
            depth, t = depth + 1, t._type_
            continue
        return ("pointer", depth, t) if depth else t


def same(a, b):
    """Whether two ctypes types pass the same thing: scalars alike, pointers
    of one depth to one type (or one of them void), callbacks of one
    signature."""
    if isinstance(a, type) and isinstance(b, type) and issubclass(a, C._CFuncPtr) and issubclass(b, C._CFuncPtr):
        return a._restype_ == b._restype_ and list(a._argtypes_) == list(b._argtypes_)
    sa, sb = shape(a), shape(b)
    if isinstance(sa, tuple) and isinstance(sb, tuple):
        return sa[1] == sb[1] and (sa[2] is sb[2] or sa[2] is None or sb[2] is None)
    return sa is sb


BOUND = {**solverlib._SIGS, **solverlib._SOLVE_SIGS}
HEADER_SIGS = header_signatures()


def test_the_header_is_read_whole():
    # Every declaration of the header is read, and nearly all are bound.
    assert len(HEADER_SIGS) == len(re.findall(r"^\s*ZTR_API\b", HEADER.read_text(), re.M))
    assert len(BOUND) > 100


@pytest.mark.parametrize("name", sorted(BOUND))
def test_a_binding_matches_its_declaration(name):
    assert name in HEADER_SIGS, f"{name} is not declared in platform/ztr.h"
    res, params = HEADER_SIGS[name]
    bound_res, bound_params = BOUND[name]
    assert same(bound_res, res), f"{name} returns {res}, bound as {bound_res}"
    assert len(bound_params) == len(params), f"{name} takes {len(params)} parameters, bound with {len(bound_params)}"
    wrong = [(k, p, b) for k, (p, b) in enumerate(zip(params, bound_params)) if not same(b, p)]
    assert not wrong, f"{name}: parameters (index, declared, bound) {wrong}"
