"""The log off and on for a test's models: `both_logs` runs the test once
each way through the `log` fixture (tests/conftest.py), which puts the run
with the log on under a watchdog."""

import pytest

both_logs = pytest.mark.parametrize("log", [False, True], ids=["log-off", "log-on"], indirect=True)
