#!/usr/bin/env bash
# Installs what is missing, builds the Release build and starts Vorlami.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
bash scripts/setup.sh
bash scripts/fetch-assets.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLAMI_TESTS=OFF -DVORLAMI_WERROR=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target vorlami
exec ./build-release/src/app/vorlami "$@"
