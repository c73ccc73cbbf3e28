#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build and runs every test with CTest.
# Starts a private X server (Xvfb) and a private PulseAudio server with a null sink for the tests that need them,
# and stops them again when done. Ends with the time each stage took (also when a stage fails).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
root="$PWD"

stage_names=()
stage_seconds=()
stage_started=$SECONDS
stage_name=""
# Closes the running stage (if any) and opens `$1`.
stage() {
  if [ -n "$stage_name" ]; then
    stage_names+=("$stage_name")
    stage_seconds+=($((SECONDS - stage_started)))
  fi
  stage_name="${1:-}"
  stage_started=$SECONDS
}
report_stages() {
  stage ""
  local i
  echo "test.sh stage times:"
  for i in "${!stage_names[@]}"; do
    printf '  %-20s %3dm%02ds\n' "${stage_names[$i]}" $((stage_seconds[i] / 60)) $((stage_seconds[i] % 60))
  done
  printf '  %-20s %3dm%02ds\n' "total" $((SECONDS / 60)) $((SECONDS % 60))
}
trap report_stages EXIT

stage "set-up"
bash scripts/setup.sh
bash scripts/fetch-assets.sh
bash scripts/check-format.sh

stage "configure+build"
build="${VORLAMI_TEST_BUILD:-$root/build-test}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORLAMI_SANITIZE=ON -DVORLAMI_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

stage "tests"
source scripts/test-services.sh
start_test_services
trap 'stop_test_services; report_stages' EXIT

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 "$@"
