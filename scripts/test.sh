#!/usr/bin/env bash
# Sets up (scripts/setup.sh) and runs the test suite against the installed
# package, in the environment RUZADEZE_VENV names (default .venv; see setup.sh),
# spread over one worker process per core (RUZADEZE_TEST_JOBS sets the count;
# 0 runs it in this one process). RUZADEZE_SKIP_SETUP=1 runs it against the
# environment as it stands. Tests are handed to the workers two at a time,
# the long ones first (tests/conftest.py), so that no worker holds a queue
# of tests while another stands idle.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${RUZADEZE_SKIP_SETUP:-0}" = 1 ] || bash scripts/setup.sh
VENV="${RUZADEZE_VENV:-.venv}"
set +e
"$VENV/bin/pytest" -q -n "${RUZADEZE_TEST_JOBS:-auto}" --maxschedchunk 2 "$@"
rc=$?
set -e
if [ $rc -eq 5 ]; then
  echo "no tests were collected: the test suite is broken" >&2
  exit 1
fi
exit $rc
