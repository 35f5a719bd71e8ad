"""The --highspy-path option of the benches that time `highspy` beside this
package in child processes of their own."""

import os
import sys


def use_highspy_path(path):
    """Makes `highspy` importable from the folder `path` (empty: as
    installed), here and in the children: returns their environment."""
    env = dict(os.environ)
    if path:
        sys.path.insert(0, path)
        env["PYTHONPATH"] = env.get("PYTHONPATH", "") + os.pathsep + path
    return env
