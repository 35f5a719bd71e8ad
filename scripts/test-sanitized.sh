#!/usr/bin/env bash
# Builds the library and every module with AddressSanitizer and
# UndefinedBehaviorSanitizer (build/asan) and runs the test suite against
# that build, the interpreter started with the sanitizer runtime preloaded,
# over four worker processes (RUZADEZE_TEST_JOBS sets the count; each
# instrumented worker takes far more memory than a plain one).
# The large generated sweeps, and the tables of cases of the tests marked
# long, try one case in four (RUZADEZE_SWEEP_SHARE, see
# tests/support/sweeps.py): their time goes to the engines and to the
# references, which the sanitizers slow without checking; every test
# function still runs, and the plain run tries every case. The tests that run type checkers over the stubs and
# typed programs (marked static_types) are left out: they check text, not
# the native code. Any sanitizer finding fails the run. Expects
# scripts/setup.sh to have run (its --tools step is enough for the build).
# A first argument --build-only only builds; --tests-only runs the tests on
# the build as it stands. Other arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
step=all
case "${1:-}" in
  --build-only | --tests-only) step=${1#--}; shift ;;
esac
# The build tools setup.sh installed (cmake, ninja) come first.
export PATH="$top/.venv/bin:$PATH"
# Optimised a little (-O1, as the sanitizers' makers advise) with line tables
# only (-g1: reports name files and lines, not variables): the build takes
# about two fifths of the time -O2 with full debug information takes, and
# the instrumented code runs about as fast.
if [ $step != tests-only ]; then
  t0=$SECONDS
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUZADEZE_SANITIZE=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DPython_EXECUTABLE="$top/.venv/bin/python" ${HIGHS_PREFIX:+-DHIGHS_PREFIX="$HIGHS_PREFIX"} >/dev/null
  cmake --build build/asan -j "$(nproc)"
  echo "== sanitized build: $((SECONDS - t0)) s"
fi
[ $step != build-only ] || exit 0
# The interpreter is not instrumented: the runtime must come first, and the
# C++ runtime with it so that thrown exceptions are intercepted. It is the
# environment's own interpreter, so only the environment's packages load.
preload="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
# Reports go to files (one per process, tests' subprocesses included): the
# test runner captures what a test writes to stderr, and a run halted
# mid-test would lose the report. Aborting on an error lets the interpreter
# name the test that was running.
reports="$top/build/asan/reports"
cd build/asan

# Runs the tests named in the arguments (a folder, files or test ids, with
# pytest's options); its output also goes to $log.
log="$top/build/asan/pytest.log"
run_suite() {
  rm -rf "$reports"
  mkdir -p "$reports"
  set +e
  env LD_PRELOAD="$preload" \
    ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:exitcode=86:log_path=$reports/asan:log_exe_name=1" \
    LSAN_OPTIONS="suppressions=$top/.ci/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:exitcode=86:log_path=$reports/ubsan:log_exe_name=1" \
    PYTHONMALLOC=malloc \
    RUZADEZE_SWEEP_SHARE="${RUZADEZE_SWEEP_SHARE:-4}" \
    PYTHONPATH="$top/build/asan/stage" \
    "$top/.venv/bin/python" -m pytest -q -p no:cacheprovider -n "${RUZADEZE_TEST_JOBS:-4}" --maxschedchunk 2 \
    -m "not static_types" "$@" 2>&1 | tee "$log"
  rc=$?
  set -e
}

# The ids of the tests the last run failed (none when it failed otherwise).
failed_tests() {
  grep -oE '^FAILED [^ ]+' "$log" | cut -d' ' -f2 | sort -u
}

# The leak check at exit can fail without a finding ("fatal error"): the
# compiler's runtime guesses the extent of a thread's dynamic TLS blocks
# from the bytes just before each one, and on this C library the guess is
# sometimes wild, so the check reads an unmapped range and stops. That says
# nothing about our code. A process whose check failed so fails its test
# (a child's exit code is checked): those tests are run again, up to twice
# (the whole suite when their ids cannot be read). Reports of that kind
# alone, once the tests pass, are listed but fail nothing; any finding
# fails the run at once.
only_leak_check_failures() {
  local f
  compgen -G "$reports/*" >/dev/null || return 1
  ! grep -q -E "ERROR: (AddressSanitizer|LeakSanitizer: detected)|runtime error" "$reports"/* || return 1
  for f in "$reports"/*; do
    grep -q "LeakSanitizer has encountered a fatal error" "$f" || return 1
  done
}

# Names the programs whose leak check could not run (the report files
# carry the program's name) and what stopped it.
list_leak_check_failures() {
  local f
  for f in "$reports"/*; do
    echo "== leak check not run at exit: $(basename "$f"): $(grep -m1 "Tracer caught" "$f" || true)" >&2
  done
}

run_suite "$top/tests" "$@"
for again in 1 2; do
  [ $rc -ne 0 ] && only_leak_check_failures || break
  list_leak_check_failures
  mapfile -t failed < <(failed_tests)
  if [ ${#failed[@]} -eq 0 ]; then
    echo "== the leak check could not run at exit; running the suite once more" >&2
    run_suite "$top/tests" "$@"
  else
    echo "== the leak check could not run at exit; running the ${#failed[@]} failed tests again" >&2
    run_suite "${failed[@]}" "$@"
  fi
done
if [ $rc -eq 0 ] && only_leak_check_failures; then
  list_leak_check_failures
elif compgen -G "$reports/*" >/dev/null; then
  for f in "$reports"/*; do
    echo "== sanitizer report $(basename "$f")" >&2
    cat "$f" >&2
  done
  [ $rc -ne 0 ] || rc=86
fi
exit $rc
