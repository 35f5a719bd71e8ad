"""What help(), inspect.signature and __doc__ show of the package's public
callables: every one has a signature with its real parameters and a one-line
summary, and each agrees with the table they are made from (scripts/api.toml).
"""

import inspect
import os
import re
import tomllib

import pytest

import ruzadeze

TABLE = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "api.toml")


def public_callables():
    """(qualified name, object) of every public function, class and method
    (constructors included) of the package, as the class gives them."""
    out = []
    for name in ruzadeze.__all__:
        obj = getattr(ruzadeze, name)
        if name == "ZTR":
            continue  # a namespace of constants, not called
        out.append((name, obj))
        if not inspect.isclass(obj):
            continue
        for member in vars(obj):
            if member.startswith("_") and member != "__init__":
                continue
            value = getattr(obj, member)
            if callable(value) and not inspect.isclass(value):
                out.append((f"{name}.{member}", value))
    return out


def summary_of(name, obj):
    """The first line of the docstring after the signature line nanobind puts
    before it."""
    lines = (inspect.getdoc(obj) or "").splitlines()
    short = name.rpartition(".")[2]
    if lines and lines[0].startswith(short + "("):
        lines = [line for line in lines[1:] if line.strip()]
    return lines[0].strip() if lines else ""


def table():
    with open(TABLE, "rb") as f:
        data = tomllib.load(f)
    return {(name if group == "functions" else f"{group}.{name}"): entry
            for group, entries in data.items() if group != "overloads" for name, entry in entries.items()}


def expected_parameters(sig):
    """(name, kind, default or inspect's empty) of a table signature, via
    Python's own parser of signatures."""
    namespace = {}
    exec(f"from __future__ import annotations\ndef f{sig}: pass", {}, namespace)
    return [(p.name, p.kind, p.default) for p in inspect.signature(namespace["f"]).parameters.values()]


def test_every_public_callable_shows_its_parameters_and_a_summary():
    missing_summary, no_signature, bare = [], [], []
    checked = public_callables()
    for name, obj in checked:
        # A class's own docstring (not one inherited from its bases).
        if not summary_of(name, obj) or (inspect.isclass(obj) and not (vars(obj).get("__doc__") or "").strip()):
            missing_summary.append(name)
        try:
            sig = inspect.signature(obj)
        except (ValueError, TypeError):
            no_signature.append(name)
            continue
        kinds = [p.kind for p in sig.parameters.values() if p.name not in ("self", "cls")]
        if kinds == [inspect.Parameter.VAR_POSITIONAL, inspect.Parameter.VAR_KEYWORD]:
            bare.append(name)
    assert len(checked) > 250
    assert missing_summary == []
    assert no_signature == []
    assert bare == []


def shown_for(key):
    """The object whose signature shows a table entry, and how many leading
    parameters of the entry it binds (the class of a constructor or a
    classmethod)."""
    owner, _, member = key.rpartition(".")
    if not owner:
        return getattr(ruzadeze, member), 0
    cls = getattr(ruzadeze, owner)
    if member == "__init__":
        return cls, 1
    if isinstance(inspect.getattr_static(cls, member), property):
        return inspect.getattr_static(cls, member).fget, 0
    if isinstance(inspect.getattr_static(cls, member), classmethod):
        return getattr(cls, member), 1
    return getattr(cls, member), 0


def test_signatures_and_summaries_shown_are_the_tables():
    differ = []
    for key, (sig, doc, *_) in sorted(table().items()):
        if key.endswith(".__new__"):
            continue  # the class's signature, checked with __init__
        obj, bound = shown_for(key)
        if inspect.isdatadescriptor(obj):
            # A member of a class written against the C API read as data:
            # its docstring alone.
            if summary_of(key, obj) != doc:
                differ.append((key, summary_of(key, obj), doc))
            continue
        # How `self` is passed differs between the two kinds of binding.
        shown = [(p.name, p.kind, p.default) for p in inspect.signature(obj).parameters.values() if p.name != "self"]
        want = [p for p in expected_parameters(sig)[bound:] if p[0] != "self"]
        if shown != want:
            differ.append((key, shown, want))
        # A summary may go on with paragraphs of its own after its first line.
        if not key.endswith(".__init__") and summary_of(key, obj) != doc.splitlines()[0]:
            differ.append((key, summary_of(key, obj), doc))
    assert differ == []


P = inspect.Parameter


@pytest.mark.parametrize(
    "get, expected",
    [
        (lambda: ruzadeze.Model.addVar,
         [("self", P.POSITIONAL_OR_KEYWORD, P.empty), ("lb", P.POSITIONAL_OR_KEYWORD, 0.0),
          ("ub", P.POSITIONAL_OR_KEYWORD, 1e100), ("obj", P.POSITIONAL_OR_KEYWORD, 0.0),
          ("vtype", P.POSITIONAL_OR_KEYWORD, "C"), ("name", P.POSITIONAL_OR_KEYWORD, ""),
          ("column", P.POSITIONAL_OR_KEYWORD, None)]),
        (lambda: ruzadeze.Model.addVars,
         [("self", P.POSITIONAL_OR_KEYWORD, P.empty), ("indices", P.VAR_POSITIONAL, P.empty),
          ("lb", P.KEYWORD_ONLY, 0.0), ("ub", P.KEYWORD_ONLY, 1e100), ("obj", P.KEYWORD_ONLY, 0.0),
          ("vtype", P.KEYWORD_ONLY, "C"), ("name", P.KEYWORD_ONLY, "")]),
        (lambda: ruzadeze.Env,
         [("logfilename", P.POSITIONAL_OR_KEYWORD, None), ("empty", P.POSITIONAL_OR_KEYWORD, False)]),
        (lambda: ruzadeze.LinExpr.add,
         [("self", P.POSITIONAL_ONLY, P.empty), ("expr", P.POSITIONAL_OR_KEYWORD, P.empty),
          ("mult", P.POSITIONAL_OR_KEYWORD, 1.0)]),
        (lambda: ruzadeze.MVar.reshape,
         [("self", P.POSITIONAL_OR_KEYWORD, P.empty), ("shape", P.VAR_POSITIONAL, P.empty),
          ("order", P.KEYWORD_ONLY, "C")]),
        (lambda: ruzadeze.concatenate,
         [("tup", P.POSITIONAL_OR_KEYWORD, P.empty), ("axis", P.POSITIONAL_OR_KEYWORD, 0)]),
    ],
    ids=["Model.addVar", "Model.addVars", "Env", "LinExpr.add", "MVar.reshape", "concatenate"],
)
def test_signature_spot_checks(get, expected):
    shown = [(p.name, p.kind, p.default) for p in inspect.signature(get()).parameters.values()]
    assert shown == expected


def test_bound_methods_show_their_parameters_without_self():
    env = ruzadeze.Env(empty=True).start()
    model = ruzadeze.Model(env=env)
    try:
        x = model.addVar()
        assert list(inspect.signature(model.addVar).parameters)[:2] == ["lb", "ub"]
        assert list(inspect.signature(model.addVars).parameters)[0] == "indices"
        assert list(inspect.signature(env.setParam).parameters) == ["paramname", "newval"]
        assert list(inspect.signature(x.sameAs).parameters) == ["other"]
        assert list(inspect.signature(ruzadeze.LinExpr().add).parameters) == ["expr", "mult"]
    finally:
        model.dispose()
        env.dispose()


def test_help_text_names_the_parameters_and_the_summary():
    text = ruzadeze.Model.addVar.__doc__
    first, _, rest = text.partition("\n")
    assert first.startswith("addVar(self, lb: float = 0.0, ub: float = 1e+100")
    assert first.endswith("-> Var")
    assert rest.strip().splitlines()[0] == table()["Model.addVar"][1]
    assert "    lb (float, default 0.0): lower bound (-ZTR.INFINITY for none)\n" in rest
    assert rest.rstrip().endswith("Returns:\n    Var: the new variable")
    assert ruzadeze.Env.__init__.__doc__.startswith("__init__(self, logfilename: str | None = None, empty: bool = False)")
    assert ruzadeze.LinExpr.size.__text_signature__ == "($self, /)"
    size = table()["LinExpr.size"]
    assert ruzadeze.LinExpr.size.__doc__ == size[1] + "\n\nReturns:\n    int: " + size[2]["returns"]


def documentation(key):
    """What help() shows of a table entry: the callable's docstring (and, for
    a constructor, the class's)."""
    obj, _ = shown_for(key)
    if key.endswith(".__init__"):
        return (obj.__init__.__doc__ or "") + "\n" + (obj.__doc__ or "")
    return inspect.getdoc(obj) or ""


def test_every_docstring_lists_the_parameters_defaults_and_result():
    # Each parameter on a line of its own with its default, and the type
    # returned, as the table's signature gives them.
    lacking = []
    for key, (sig, *_) in sorted(table().items()):
        if not key.endswith(".__new__"):
            lacking += lacking_notes(key, sig, documentation(key), noted=False)
    assert lacking == []


def public_members():
    """{qualified name: (kind, object)} of every public function, class,
    method and property of the package (constructors as "Class.__init__"),
    found on the package and its classes, their own bases included; kind is
    "class", "property" or "callable"."""
    out = {}
    for name in ruzadeze.__all__:
        obj = getattr(ruzadeze, name)
        if name == "ZTR":
            continue  # a namespace of constants, not called
        if not inspect.isclass(obj):
            out[name] = ("callable", obj)
            continue
        out[f"{name}.__init__"] = ("class", obj)
        for klass in reversed(obj.__mro__):
            if not klass.__module__.startswith("ruzadeze"):
                continue
            for member, value in vars(klass).items():
                if member.startswith("_"):
                    continue
                if isinstance(value, property) or inspect.isdatadescriptor(value):
                    out[f"{name}.{member}"] = ("property", value)
                elif callable(value) or isinstance(value, (staticmethod, classmethod)):
                    out[f"{name}.{member}"] = ("callable", getattr(obj, member))
    return out


def lacking_notes(key, sig, doc, noted=True):
    """What the docstring `doc` of a table entry does not say: each
    parameter on a line of its own with its type and default, and the type
    returned; with `noted`, each of them also with what it is."""
    lacking = []
    after = r": \S" if noted else r"(:|$)"
    for name, kind, default in expected_parameters(sig):
        if name in ("self", "cls"):
            continue
        star = {P.VAR_POSITIONAL: r"\*", P.VAR_KEYWORD: r"\*\*"}.get(kind, "")
        tail = "" if default is P.empty else rf", default {re.escape(repr(default))}"
        if not re.search(rf"^    {star}{name} \(.*{tail}\){after}", doc, re.M):
            lacking.append((key, name))
    returns = sig.rpartition("->")[2].strip()
    shown = rf"^Returns:\n    {re.escape(returns)}: \S" if noted else rf"Returns:\n    {re.escape(returns)}"
    if returns != "None" and not re.search(shown, doc, re.M):
        lacking.append((key, "returns"))
    return lacking


def test_every_public_member_says_its_parameters_defaults_and_result():
    # Every public function, class, method and property of the package has
    # its row in the table, and what help() shows of it gives each parameter
    # with its type, default and what it is, and what it returns.
    rows = table()
    members = public_members()
    assert len(members) > 300
    missing = sorted(key for key in members if key not in rows)
    assert missing == []
    lacking = []
    for key, (kind, obj) in sorted(members.items()):
        sig = rows[key][0]
        if kind == "property":
            doc = (obj.fget if isinstance(obj, property) else obj).__doc__ or ""
        else:
            doc = documentation(key)
        lacking += lacking_notes(key, sig, doc)
    assert lacking == []


def test_help_points_a_callback_to_its_codes():
    # What cbGet reads is named by the codes of ZTR.Callback.
    assert "ZTR.Callback" in ruzadeze.Model.cbGet.__doc__
    assert "ZTR.Callback" in ruzadeze.Model.optimize.__doc__
    # ... whose help says what its codes are, as each namespace of codes does.
    namespaces = [v for v in vars(ruzadeze.ZTR).values() if inspect.isclass(v)]
    assert len(namespaces) >= 6
    assert [v.__qualname__ for v in namespaces if not (vars(v).get("__doc__") or "").strip()] == []
    assert "where" in ruzadeze.ZTR.Callback.__doc__ and "cbGet" in ruzadeze.ZTR.Callback.__doc__


@pytest.mark.parametrize("call", [
    lambda m: m.addVar(lb=1.0, ub=2.0, name="x"),
    lambda m: m.addVar(0.0, 1.0, 0.0, "B", "y"),
    lambda m: m.addVars(2, lb=0.5, vtype="I", name="z"),
])
def test_calls_bind_as_before(call):
    # The shown signatures change nothing of how arguments bind.
    model = ruzadeze.Model()
    try:
        call(model)
        model.update()
        assert model.NumVars >= 1
    finally:
        model.dispose()


def test_addVars_and_Env_keep_their_argument_errors():
    model = ruzadeze.Model()
    try:
        with pytest.raises(TypeError, match=r"addVars\(\) got unexpected keyword argument\(s\) \['lbound'\]"):
            model.addVars(2, lbound=1)
    finally:
        model.dispose()
    with pytest.raises(TypeError, match="Env\\(\\) got an unexpected keyword argument 'bogus'"):
        ruzadeze.Env(bogus=1)
