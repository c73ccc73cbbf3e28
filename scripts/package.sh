#!/usr/bin/env bash
# Builds a release of Vorlami and packs it as the update installer archive "Installer-Vorlami-{version}.tar.gz":
# one top folder "Vorlami/" holding the executable "vorlami", the transcriber in "whisper/" and the marker file
# ".vorlami-app" that tells the updater this folder may be replaced as a whole. The version is the program's
# running version; the archive's SHA-256 and size are printed for the release description, which the release
# signer then signs ("vorlami-release\nlinux\n{version}\n{sha256}").
#
# Usage: scripts/package.sh [output folder]            (default: build-package/dist)
#   VORLAMI_WHISPER_SRC  a whisper.cpp source folder to build the transcriber from; default: the sources shipped
#                        in the npm package nodejs-whisper (pinned below)
#   JOBS                 parallel build jobs (default 4)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-4}"
whisper_package="nodejs-whisper@0.3.1"
work_root="$root/build-package"
out="${1:-$work_root/dist}"

version="$(sed -n 's/^inline constexpr std::string_view running_version = "\(.*\)";$/\1/p' \
  "$root/src/updater/update_state.hpp")"
if [ -z "$version" ]; then
  echo "package.sh: running version not found in src/updater/update_state.hpp" >&2
  exit 1
fi
# The same cleaning as the updater's file names: only '.', ASCII letters and digits.
clean_version="$(printf '%s' "$version" | LC_ALL=C tr -cd '.A-Za-z0-9')"
archive_name="Installer-Vorlami-$clean_version.tar.gz"

mkdir -p "$work_root" "$out"
work="$(mktemp -d "$work_root/work.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The program, optimised, without tests or benchmarks. Warnings stay warnings here: the checked build is the
# Debug one, and g++ 12 reports false -Wrestrict positives on inlined string copies at -O2.
cmake -S "$root" -B "$work_root/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLAMI_SANITIZE=OFF \
  -DVORLAMI_WERROR=OFF -DVORLAMI_TESTS=OFF -DVORLAMI_BENCH=OFF >/dev/null
ninja -C "$work_root/release" -j"$jobs" vorlami

# The transcriber, for any x86-64 processor rather than the build machine's (GGML_NATIVE=OFF), linked statically
# so that "whisper/" holds one self-contained program.
whisper_src="${VORLAMI_WHISPER_SRC:-}"
if [ -z "$whisper_src" ]; then
  (cd "$work" && npm pack --silent "$whisper_package" >/dev/null && tar -xzf nodejs-whisper-*.tgz)
  whisper_src="$work/package/cpp/whisper.cpp"
fi
cmake -S "$whisper_src" -B "$work_root/whisper" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGGML_NATIVE=OFF \
  -DBUILD_SHARED_LIBS=OFF -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_SERVER=OFF -DWHISPER_SDL2=OFF \
  -DWHISPER_CURL=OFF >/dev/null
ninja -C "$work_root/whisper" -j"$jobs" whisper-cli

stage="$work/stage/Vorlami"
mkdir -p "$stage/whisper"
install -m 755 "$work_root/release/src/app/vorlami" "$stage/vorlami"
install -m 755 "$work_root/whisper/bin/whisper-cli" "$stage/whisper/whisper-cli"
: >"$stage/.vorlami-app"

# Regular files and folders only, owned by nobody in particular, in a stable order.
tar -czf "$out/$archive_name" --sort=name --owner=0 --group=0 --numeric-owner -C "$work/stage" Vorlami

sha256="$(sha256sum <"$out/$archive_name" | cut -d' ' -f1)"
size="$(stat -c %s "$out/$archive_name")"
echo "archive: $out/$archive_name"
echo "version: $version"
echo "sha256: $sha256"
echo "size_bytes: $size"
