import os

import ruzadeze


def pytest_report_header(config):
    return f"ruzadeze from {os.path.dirname(ruzadeze.__file__)}"


def pytest_configure(config):
    pkg = os.path.dirname(ruzadeze.__file__)
    if not os.path.isdir(os.path.join(pkg, ".libs")):
        raise RuntimeError(
            f"ruzadeze imported from {pkg}, which is not a built package; "
            "install it (pip install .) or put a build's stage directory on PYTHONPATH"
        )
