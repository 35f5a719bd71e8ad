"""Keys of generator expressions, read from the running generator's frame."""
import dis
import types

import pytest

from ruzadeze import _modelaid


def keys_of(gen):
    key = _modelaid._genexpr_key(gen)
    return [(item, key()) for item in gen]


def test_one_loop_variable_gives_bare_keys():
    I = [3, 5]
    assert keys_of(x * 10 for x in I) == [(30, 3), (50, 5)]


def test_nested_loops_give_pairs_in_for_clause_order():
    I = [1, 2, 3]
    got = keys_of((i, j) for i in I for j in range(i))
    assert [k for _, k in got] == [(1, 0), (2, 0), (2, 1), (3, 0), (3, 1), (3, 2)]


def test_unpacked_loop_target_and_condition():
    pairs = [(1, "a"), (2, "b"), (3, "c")]
    got = keys_of(i for i, j in pairs if i != 2)
    assert [k for _, k in got] == [(1, "a"), (3, "c")]


def test_cell_variable_keeps_its_place_by_first_mention():
    I, J = [1, 2], ["a"]
    gen = ((lambda: j) for i in I for j in J)
    assert "j" in gen.gi_frame.f_code.co_cellvars
    got = keys_of(gen)
    assert [k for _, k in got] == [(1, "a"), (2, "a")]


def test_key_function_reads_current_locals_and_unbound_names():
    gen = (i + j for i in [1] for j in [2, 3])
    key = _modelaid._genexpr_key(x=gen)
    assert key() == ()  # nothing bound before the first item
    next(gen)
    assert key() == (1, 2)
    next(gen)
    assert key() == (1, 3)


def test_one_name_unbound_raises_keyerror():
    gen = (c for c in [7])
    key = _modelaid._genexpr_key(gen)
    with pytest.raises(KeyError) as info:
        key()
    assert "c" in str(info.value)
    next(gen)
    assert key() == 7


def test_generator_function_loses_its_first_local():
    def two(a):
        for b in range(a):
            yield b

    gen = two(2)
    key = _modelaid._genexpr_key(gen)
    assert [(v, key()) for v in gen] == [(0, 0), (1, 1)]

    def nothing():
        yield 1

    gen = nothing()
    key = _modelaid._genexpr_key(gen)
    next(gen)
    with pytest.raises(IndexError):
        key()


@pytest.mark.parametrize("notgen", [[1, 2], (1,), 5, None])
def test_not_a_generator(notgen):
    with pytest.raises(AttributeError):
        _modelaid._genexpr_key(notgen)


def test_exhausted_generator():
    gen = (i for i in [1])
    list(gen)
    with pytest.raises(AttributeError):
        _modelaid._genexpr_key(gen)


def test_key_function_keeps_frame_not_generator():
    import gc
    import weakref

    def make():
        gen = (i for i in range(3))
        next(gen)
        return _modelaid._genexpr_key(gen), weakref.ref(gen)

    key, ref = make()
    gc.collect()
    assert ref() is None
    # The key function is only ever called while its generator is suspended:
    # some interpreters do not keep a finished generator's locals readable.
    assert callable(key)


# ---- instruction argument values ----------------------------------------------


class FakeInstr:
    def __init__(self, opname, argval):
        self.opname = opname
        self.argval = argval


class Names(tuple):
    pass


class Text(str):
    pass


def test_instruction_argvals_rules(monkeypatch):
    fake = [
        FakeInstr("MAKE_CELL", "z"),
        FakeInstr("LOAD_FAST", "a"),
        FakeInstr("LOAD_FAST_LOAD_FAST", ("b", "c")),
        FakeInstr("LOAD_CONST", 5),
        FakeInstr("LOAD_CONST", None),
        FakeInstr("STORE_FAST_STORE_FAST", Names(("d", 1))),
        FakeInstr("LOAD_NAME", Text("e")),
        FakeInstr("LOAD_CONST", types.CodeType),
    ]
    seen = []

    def get_instructions(c):
        seen.append(c)
        return iter(fake)

    monkeypatch.setattr(dis, "get_instructions", get_instructions)
    vals = _modelaid._instruction_argvals("code")
    assert seen == []  # lazy: nothing read yet
    assert list(vals) == ["a", "b", "c", "d", 1, "e"]
    assert seen == ["code"]


def test_combined_loads_order_the_key(monkeypatch):
    # Interpreters that load two locals in one instruction report both names
    # as a tuple; they count in their order within the instruction.
    gen = (i + j for i in [1] for j in [2])
    real = dis.get_instructions

    def combined(c):
        return iter([FakeInstr("MAKE_CELL", "i"), FakeInstr("LOAD_FAST_LOAD_FAST", ("j", "i"))])

    monkeypatch.setattr(dis, "get_instructions", combined)
    key = _modelaid._genexpr_key(gen)
    monkeypatch.setattr(dis, "get_instructions", real)
    next(gen)
    assert key() == (2, 1)


def test_instruction_argvals_of_real_code():
    def f(a, b):
        return a + b

    vals = list(_modelaid._instruction_argvals(c=f.__code__))
    assert vals.index("a") < vals.index("b")
    assert all(isinstance(v, str) for v in vals)
    with pytest.raises(TypeError):
        next(iter(_modelaid._instruction_argvals(5)))


@pytest.mark.parametrize(
    "tup, expected",
    [((7,), 7), ((), ()), ((1, 2), (1, 2)), ([4], 4), ("a", "a")],
)
def test_simplify_tuple(tup, expected):
    out = _modelaid.simplify_tuple(tup=tup)
    assert out == expected
    if len(tup) != 1:
        assert out is tup


def test_simplify_tuple_without_length():
    with pytest.raises(TypeError):
        _modelaid.simplify_tuple(5)
