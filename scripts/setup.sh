#!/usr/bin/env bash
# Sets up a development environment from a fresh clone: system tools if
# missing, a virtual environment in .venv with the build and test
# requirements, and the package built and installed into it (HiGHS is built
# once and cached in ~/.cache/ruzadeze).
set -euo pipefail
cd "$(dirname "$0")/.."

need_apt=()
command -v g++ >/dev/null 2>&1 || need_apt+=(g++)
command -v git >/dev/null 2>&1 || need_apt+=(git)
[ -f /usr/include/zlib.h ] || need_apt+=(zlib1g-dev)
python3 -c "import venv, ensurepip" >/dev/null 2>&1 || need_apt+=(python3-venv)
python3 -c "import sysconfig, os, sys; sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()['include'], 'Python.h')))" \
  || need_apt+=(python3-dev)
if [ ${#need_apt[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && apt-get install -y -qq "${need_apt[@]}"
  else
    sudo apt-get update -qq && sudo apt-get install -y -qq "${need_apt[@]}"
  fi
fi

if [ ! -x .venv/bin/python ]; then
  python3 -m venv .venv
fi
PY=.venv/bin/python
$PY -m pip install -q --upgrade "pip>=23"
$PY -m pip install -q "scikit-build-core>=0.10" "nanobind==3.0.1" "cmake>=3.26" ninja \
  "numpy>=2" scipy pytest "clang-format==23.1.5"
# Build and install the package (no isolation: the tools above are the build's).
$PY -m pip install -q --no-build-isolation ${RUZADEZE_PIP_ARGS:-} .
