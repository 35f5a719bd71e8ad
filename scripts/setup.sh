#!/usr/bin/env bash
# Sets up a development environment from a fresh clone: system tools if
# missing, a virtual environment with the build and test requirements, and
# the package built and installed into it (HiGHS is built once and cached in
# ~/.cache/ruzadeze). The public sample models that the file tests read are
# installed too when missing.
#
# RUZADEZE_PYTHON names the interpreter of the environment (default python3)
# and RUZADEZE_VENV its folder (default .venv), e.g. for a second Python:
#   RUZADEZE_PYTHON=python3.13 RUZADEZE_VENV=.venv313 bash scripts/setup.sh
# With --tools it stops before building the package.
set -euo pipefail
cd "$(dirname "$0")/.."

BASE_PY="${RUZADEZE_PYTHON:-python3}"
VENV="${RUZADEZE_VENV:-.venv}"
SAMPLES=/usr/share/coin/Data/Sample

apt_install() {
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && apt-get install -y -qq "$@"
  else
    sudo apt-get update -qq && sudo apt-get install -y -qq "$@"
  fi
}

need_apt=()
command -v g++ >/dev/null 2>&1 || need_apt+=(g++)
command -v git >/dev/null 2>&1 || need_apt+=(git)
[ -f /usr/include/zlib.h ] || need_apt+=(zlib1g-dev)
# The batch manager: SQLite for the local job store, the Redis client library
# for the distributed one, and a Redis server for its tests.
[ -f /usr/include/sqlite3.h ] || need_apt+=(libsqlite3-dev)
[ -f /usr/include/hiredis/hiredis.h ] || need_apt+=(libhiredis-dev)
command -v redis-server >/dev/null 2>&1 || need_apt+=(redis-server)
# The type checker pyright (a Python package) runs on the machine's node.
command -v node >/dev/null 2>&1 || need_apt+=(nodejs)
# The system's interpreter gets its venv and header packages from apt; another
# interpreter must bring its own.
if [ "$BASE_PY" = python3 ]; then
  python3 -c "import venv, ensurepip" >/dev/null 2>&1 || need_apt+=(python3-venv)
  python3 -c "import sysconfig, os, sys; sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()['include'], 'Python.h')))" \
    || need_apt+=(python3-dev)
fi
if [ ${#need_apt[@]} -gt 0 ]; then
  apt_install "${need_apt[@]}"
fi
# Netlib and MIPLIB samples for the model-file tests (they skip without).
if [ ! -d "$SAMPLES" ]; then
  apt_install coinor-libcoinutils-dev >/dev/null ||
    echo "setup: the sample models (coinor-libcoinutils-dev) could not be installed" >&2
fi

if ! command -v "$BASE_PY" >/dev/null 2>&1; then
  echo "setup: interpreter '$BASE_PY' not found" >&2
  exit 1
fi
if [ ! -x "$VENV/bin/python" ]; then
  "$BASE_PY" -m venv "$VENV"
fi
PY="$VENV/bin/python"
$PY -m pip install -q --upgrade "pip>=23"
$PY -m pip install -q "scikit-build-core>=0.10" "nanobind==3.0.1" "cmake>=3.26" ninja \
  "numpy>=2" scipy "highspy==1.16.0" "pyscipopt==6.3.0" pytest pytest-xdist "clang-format==23.1.5" "mypy==2.4.1" "pyright==1.1.414"
[ "${1:-}" != --tools ] || exit 0
# Build and install the package (no isolation: the tools above are the build's).
$PY -m pip install -q --no-build-isolation ${RUZADEZE_PIP_ARGS:-} .
