#!/usr/bin/env bash
# Builds the library and every module with AddressSanitizer and
# UndefinedBehaviorSanitizer (build/asan) and runs the test suite against
# that build, the interpreter started with the sanitizer runtime preloaded.
# Any sanitizer report fails the run. Expects scripts/setup.sh to have run.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
PY=$(.venv/bin/python -c "import os, sys; print(os.path.realpath(sys.executable))")
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUZADEZE_SANITIZE=ON \
  -DPython_EXECUTABLE="$PY" ${HIGHS_PREFIX:+-DHIGHS_PREFIX="$HIGHS_PREFIX"} >/dev/null
cmake --build build/asan -j "$(nproc)"
# The interpreter is not instrumented: the runtime must come first, and the
# C++ runtime with it so that thrown exceptions are intercepted.
preload="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
site=$(.venv/bin/python -c "import sysconfig; print(sysconfig.get_paths()['purelib'])")
cd build/asan
env LD_PRELOAD="$preload" \
  ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:exitcode=86" \
  LSAN_OPTIONS="suppressions=$top/.ci/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86" \
  PYTHONMALLOC=malloc \
  PYTHONPATH="$top/build/asan/stage:$site" \
  "$PY" -m pytest -q -p no:cacheprovider "$top/tests" "$@"
