"""A batch worker: takes the jobs of a batch manager and solves them.

    python -m ruzadeze.worker [--manager URL] [--folder PATH] [--jobs N]

With ``--manager redis://[:password@]host:port/db`` it serves the jobs kept
on that Redis server, from any machine that reaches it. The URL may be given
in the environment variable ``RUZADEZE_BATCH_MANAGER`` instead, which keeps
a password off the process list; ``--manager`` comes first. Without either,
the local jobs of this user (the per-user folder, or the one that ``--folder`` names,
as the ``BatchFolder`` parameter does for submitters). ``--jobs`` is the
number of jobs solved at a time. The worker runs until it is stopped: on
SIGTERM it takes no more jobs, hands the running ones back to the queue and
exits; a job it was solving when killed is solved again by another worker
once its lease runs out.
"""

import argparse
import ctypes
import os
import signal
import sys
from collections.abc import Callable, Sequence


# The manager's URL from the environment: a password given on the command
# line shows on the process list.
MANAGER_VARIABLE = "RUZADEZE_BATCH_MANAGER"


def _library() -> Callable[[bytes | None, bytes | None, int, int], int]:
    here = os.path.dirname(os.path.abspath(__file__))
    lib = ctypes.CDLL(os.path.join(here, ".libs", "libvazerevar140.so"))
    run = lib.ZTRrunbatchworker
    run.restype = ctypes.c_int
    run.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int]
    runner: Callable[[bytes | None, bytes | None, int, int], int] = run
    return runner


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m ruzadeze.worker",
                                     description="Solve the jobs of a batch manager.")
    parser.add_argument("--manager", default=os.environ.get(MANAGER_VARIABLE, ""),
                        help="redis://[:password@]host:port/db of the batch manager (default: "
                             f"${MANAGER_VARIABLE}, else the local jobs of this user)")
    parser.add_argument("--folder", default="",
                        help="folder of the local jobs (default: the per-user data folder)")
    parser.add_argument("--jobs", type=int, default=1, help="jobs solved at a time (default 1)")
    args = parser.parse_args(argv)
    if args.jobs < 1:
        parser.error("--jobs must be at least 1")
    if args.manager and args.folder:
        parser.error(f"--folder is for the local jobs, not for a manager (--manager or ${MANAGER_VARIABLE})")
    run = _library()
    # The worker loop runs in the library: SIGINT ends the process at once
    # rather than waiting for the interpreter to get control back, and the
    # library handles SIGTERM itself while it runs.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    rc = run(os.fsencode(args.manager) or None, os.fsencode(args.folder) or None, args.jobs, 0)
    return 0 if rc == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
