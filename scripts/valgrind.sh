#!/usr/bin/env bash
# Runs the demo and the child programs of the process-level tests under valgrind's memcheck, with
# argument sets that cover their paths. A memory error, a definite or indirect leak, or an
# unexpected exit status fails the run. Memory still reachable at exit is expected: the installed
# trace receiver lives until the process ends. Uses the debug build (VALGRIND_PRESET to change).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
talvore_ensure_packages "${talvore_build_packages[@]}" "${talvore_test_packages[@]}"

preset=${VALGRIND_PRESET:-debug}
cmake --preset "$preset" -DTALVORE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build --preset "$preset" --target demo talvore_cli_app_child talvore_trace_install_child \
  trace_child mirevan_clock_driver
build="build/$preset"
demo="$build/examples/demo"
cli_app="$build/talvore/tests/talvore_cli_app_child"
install="$build/talvore/tests/talvore_trace_install_child"
trace="$build/trace/tests/trace_child"
clock="$build/mirevan/tests/mirevan_clock_driver"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
runs=0
failures=0
exec 4>&2  # reports go here: each run's own streams are redirected


# expect STATUS COMMAND...: runs the command under memcheck, its standard streams and descriptor 3
# set up by the caller's redirections of this function.
expect() {
  local status=$1 log
  shift
  runs=$((runs + 1))
  log="$logs/$runs.log"
  local got=0
  valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --error-exitcode=99 --log-file="$log" "$@" || got=$?
  # A run ended by a signal gets no --error-exitcode, so the summary decides too.
  if [ "$got" -ne "$status" ] || ! grep -q "ERROR SUMMARY: 0 errors" "$log"; then
    failures=$((failures + 1))
    echo "FAILED (exit status $got, expected $status): $*" >&4
    cat "$log" >&4
  fi
}

# The demo: help, listing, a passing and a failing scenario, a float field, an unknown name.
expect 0 "$demo" --help >/dev/null 2>&1
expect 0 "$demo" --list-scenarios >/dev/null 2>&1
expect 0 "$demo" --name accounts.login --input guest >/dev/null 2>&1
expect 1 "$demo" --name accounts.login --input intruder >/dev/null 2>&1
expect 0 "$demo" --name accounts.quota --input 524288 >/dev/null 2>&1
expect 1 "$demo" --name missing >/dev/null 2>&1

# run_cli_app: every outcome of a call, several calls in one process, concurrent first runs, a
# receiver of the program's own, fatal stops caught and uncaught, failing, read-only and closed
# streams.
expect 0 "$cli_app" nested calls exe_name -l :: exe_name --help :: exe_name --name "" \
  :: exe_name -n inner_group.inner_scenario -i error :: exe_name -n outer_scenario -i ok \
  :: exe_name --name missing :: exe_name --bogus :: exe_name --name >/dev/null 2>&1 3>/dev/null
expect 0 "$cli_app" probe threads exe_name -n requires_trace_output \
  :: exe_name -n requires_trace_output :: exe_name -n requires_trace_output \
  :: exe_name -n requires_trace_output >/dev/null 2>&1 3>/dev/null
expect 0 "$cli_app" chatty calls exe_name -n chatty >/dev/null 2>&1 3>/dev/null
expect 0 "$cli_app" example preinstalled exe_name -n example_scenario -i ok \
  :: exe_name -n example_scenario >/dev/null 2>&1 3>/dev/null
expect 134 "$cli_app" example preinstalled_uncaught exe_name -n example_scenario \
  >/dev/null 2>&1 3>/dev/null
expect 0 "$cli_app" nested calls exe_name -l >/dev/full 2>&1 3>/dev/null
expect 0 "$cli_app" empty calls exe_name --help >/dev/null 2>/dev/full 3>/dev/null
expect 134 "$cli_app" nested uncaught exe_name -l >/dev/full 2>/dev/null 3>/dev/null
expect 0 "$cli_app" nested calls exe_name -l 1</dev/null 2>/dev/null 3>/dev/null
expect 0 "$cli_app" empty calls exe_name --help >/dev/null 2</dev/null 3>/dev/null
expect 0 "$cli_app" nested calls exe_name -l >&- 2>&- 3>/dev/null

# Trace installation through the run-once flag.
expect 0 "$install" twice >/dev/null 2>&1
expect 0 "$install" installed-first >/dev/null 2>&1
expect 134 "$install" installed-first-uncaught >/dev/null 2>&1
expect 0 "$install" concurrent 4 >/dev/null 2>&1

# The JSON trace output in a real process. (Not the interrupted-writes mode: a timer signal
# every 200 microseconds leaves a program under valgrind no time to run.)
expect 0 "$trace" examples >/dev/null 2>&1
expect 0 "$trace" one-event >&- 2>/dev/null
expect 0 "$trace" one-event 1</dev/null 2>/dev/null
expect 0 "$trace" lost-line full >/dev/null 2>&1
expect 0 "$trace" lost-line read-only >/dev/null 2>&1
expect 134 "$trace" full-stdout-and-stderr >/dev/null 2>&1
expect 0 "$trace" order >/dev/null 2>&1
expect 0 "$trace" threads 4 40 >/dev/null 2>&1
expect 0 "$trace" big-events 20 20000 >/dev/null 2>&1
expect 0 "$trace" before-installation >/dev/null 2>&1
expect 0 "$trace" install-race 8 >/dev/null 2>&1
expect 0 "$trace" closed-parents >/dev/null 2>&1
expect 0 "$trace" pending-output 200000 >/dev/null 2>&1

# The clock driver, every command and a bad one.
printf 'new\ncopy 0\nprint 0\nprint 1\nnow\nprint 9\nbogus\n' |
  expect 0 "$clock" >/dev/null 2>&1

echo "valgrind: $runs runs, $failures failed"
[ "$failures" -eq 0 ]
