"""How much of the large generated sweeps a run tries.

The plain run tries every case of them. A run that repeats the suite for
what its build adds (the sanitized one, whose instrumented code and
allocator run several times slower) sets RUZADEZE_SWEEP_SHARE to k and tries
about one case in k of each such sweep: the same code paths under the
sanitizers, in a fraction of the time. A random sweep runs the first cases
its generator makes; a table of cases keeps every k-th one, so that those
tried still spread over the whole table. Such a run also tries one case in
k of the table of each test marked long (the engines' sweeps and searches,
whose time goes to the engines): every test function still runs, on a
share of its cases (see long_cases)."""

import os
import zlib

SHARE = max(1, int(os.environ.get("RUZADEZE_SWEEP_SHARE", "1")))


def count(n):
    """How many of a random sweep's `n` cases this run tries."""
    return -(-n // SHARE)


def least(n):
    """How many cases of a kind that the whole random sweep meets at least
    `n` times this run's part of it is sure to meet (its generator's first
    cases, which the tests' fixed seeds make known)."""
    return max(1, n // SHARE)


def share(cases):
    """The cases of a table this run tries: all of them in the plain run,
    else every SHARE-th one, from an offset that the table itself sets."""
    cases = list(cases)
    if SHARE == 1:
        return cases
    start = zlib.crc32(repr(cases).encode()) % SHARE
    return cases[start::SHARE]


def long_cases(items):
    """The items of the tests marked long that this run leaves out: of each
    test function's table of cases, all but every SHARE-th one (at least
    one case of each), from an offset the function's name sets, so that the
    choice is the same in every run."""
    if SHARE == 1:
        return []
    tables = {}
    for item in items:
        if item.get_closest_marker("long") is not None:
            key = (item.nodeid.split("::")[0], getattr(item, "originalname", item.name))
            tables.setdefault(key, []).append(item)
    dropped = []
    for key, cases in tables.items():
        start = zlib.crc32(repr(key).encode()) % min(SHARE, len(cases))
        dropped += [c for k, c in enumerate(cases) if (k - start) % SHARE != 0]
    return dropped
