#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build and runs every test with CTest.
# Starts a private X server (Xvfb) and a private PulseAudio server with a null sink for the tests that need them,
# and stops them again when done. Ends with the wall and CPU time of each stage (also when a stage fails).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
root="$PWD"

stage_names=()
stage_seconds=()
stage_cpu=()
stage_name=""
# CPU seconds used so far by the commands this script waited for (user + system): the children's times of
# this shell in /proc (fields after the command name, which is in parentheses).
clock_ticks=$(getconf CLK_TCK)
children_cpu() {
  local stat
  read -r stat <"/proc/$$/stat"
  awk -v hz="$clock_ticks" '{ printf "%d", ($14 + $15) / hz }' <<<"${stat##*) }"
}
stage_started=$SECONDS
stage_cpu_started=0
# Closes the running stage (if any) and opens `$1`.
stage() {
  local cpu
  cpu=$(children_cpu)
  if [ -n "$stage_name" ]; then
    stage_names+=("$stage_name")
    stage_seconds+=($((SECONDS - stage_started)))
    stage_cpu+=($((cpu - stage_cpu_started)))
  fi
  stage_name="${1:-}"
  stage_started=$SECONDS
  stage_cpu_started=$cpu
}
# The wall time of each stage, and the CPU time it used (on a shared machine the two tell load from work).
report_stages() {
  stage ""
  local i
  echo "test.sh stage times (wall, CPU):"
  for i in "${!stage_names[@]}"; do
    printf '  %-16s %3dm%02ds  %4dm%02ds\n' "${stage_names[$i]}" $((stage_seconds[i] / 60)) $((stage_seconds[i] % 60)) \
      $((stage_cpu[i] / 60)) $((stage_cpu[i] % 60))
  done
  printf '  %-16s %3dm%02ds\n' "total" $((SECONDS / 60)) $((SECONDS % 60))
}
trap report_stages EXIT

stage "set-up"
bash scripts/setup.sh
bash scripts/fetch-assets.sh
bash scripts/check-format.sh

stage "configure+build"
build="${VORLAMI_TEST_BUILD:-$root/build-test}"
# A new sanitizer build of every test takes about 6.5 GB. A disk that fills up halfway only shows as the
# compiler's "No space left on device" deep in the log, so say it first.
mkdir -p "$build"
free_mb=$(df -Pm "$build" | awk 'NR == 2 { print $4 }')
if [ "$free_mb" -lt 8192 ] && [ ! -f "$build/build.ninja" ]; then
  echo "test.sh: warning: $free_mb MB free on the disk of $build; a new test build needs about 6.5 GB." >&2
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORLAMI_SANITIZE=ON -DVORLAMI_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

stage "tests"
source scripts/test-services.sh
start_test_services
trap 'stop_test_services; report_stages' EXIT

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 "$@"
