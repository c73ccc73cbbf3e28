#!/usr/bin/env bash
# Fetches assets that come from package registries and are embedded at build time (never committed).
set -euo pipefail
exit 0
