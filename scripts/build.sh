#!/usr/bin/env bash
# build.sh <build-dir> [cmake options...]: configures (once) and builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --build "$dir" --parallel "$(nproc)" 2>&1 | tee "$log"; then
  # A form added to an existing build folder can leave Qt's generated headers stale; rebuild them once.
  grep -Eq "ui_[A-Za-z0-9_]+\.h'?(: No such file| file not found)" "$log" || exit 1
  rm -rf "$dir"/*_autogen "$dir"/tests/*_autogen
  cmake --build "$dir" --parallel "$(nproc)"
fi
