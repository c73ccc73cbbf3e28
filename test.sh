#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build and runs every test with CTest.
# Starts a private X server (Xvfb) and a private PulseAudio server with a null sink for the tests that need them,
# and stops them again when done.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
root="$PWD"

bash scripts/setup.sh
bash scripts/fetch-assets.sh
bash scripts/check-format.sh

build="${VORLAMI_TEST_BUILD:-$root/build-test}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORLAMI_SANITIZE=ON -DVORLAMI_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

source scripts/test-services.sh
start_test_services
trap stop_test_services EXIT

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 "$@"
