"""A program that ends while daemon threads are inside a solve (and a
background solve runs) exits normally: its solves are stopped, none comes
back into an interpreter that finalizes.

Each case runs in a child interpreter, whose exit status is the result."""

import os
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent(
    """
    import random, sys, threading, time
    import ruzadeze
    from ruzadeze import Model

    engine, log = int(sys.argv[1]), int(sys.argv[2])

    def hard_mip(seed):
        # Market split: equality rows over binaries, far too hard to finish
        # before the program ends; the time limit is only a backstop.
        env = ruzadeze.Env()
        env.setParam("OutputFlag", log)
        m = Model(env=env)
        r = random.Random(seed)
        xs = [m.addVar(vtype="B") for _ in range(40)]
        for _ in range(5):
            a = [r.randint(0, 99) for _ in xs]
            m.addConstr(sum(c * x for c, x in zip(a, xs)) == sum(a) // 2)
        m.Params.NonlinearEngine = engine
        m.Params.TimeLimit = 100
        return m

    started = threading.Barrier(3)

    def solve(seed, with_callback):
        m = hard_mip(seed)
        entered = []
        def cb(model, where):
            if not entered:
                entered.append(1)
                started.wait()
        if with_callback:
            m.optimize(cb)
        else:
            started.wait()
            m.optimize()
        m.optimize()  # a solve the end stops at once, or that never begins

    for seed, with_callback in ((1, False), (2, True)):
        threading.Thread(target=solve, args=(seed, with_callback), daemon=True).start()
    background = hard_mip(3)
    background.optimizeAsync()
    started.wait()
    time.sleep(0.2)
    print("ending")
    """
)


@pytest.mark.long
@pytest.mark.parametrize("log", [0, 1])
@pytest.mark.parametrize("engine", [0, 1])
def test_program_ends_while_threads_solve(engine, log):
    for _ in range(3):
        # -P: the source folder in the working directory must not shadow the build.
        res = subprocess.run([sys.executable, "-P", "-c", CHILD, str(engine), str(log)], capture_output=True,
                             text=True, timeout=120, env=os.environ.copy())
        assert res.returncode == 0, res.stderr[-3000:]
        assert "ending" in res.stdout
        assert "terminate called" not in res.stderr
