#!/usr/bin/env bash
# Fails when a file of a storage room includes a header of a room above it, or lies in a folder that
# is no room. The rooms, lowest first:
rooms=(storage storage/local storage/batch storage/families storage/replay storage/exchange)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
level() { # the room of a path below the repository root, -1 for none
  local dir=${1%/*} i
  for ((i = ${#rooms[@]} - 1; i >= 0; i--)); do [[ $dir == "${rooms[i]}" ]] && { echo "$i"; return; }; done
  echo -1
}
status=0
cd "$root"
while IFS= read -r file; do
  from=$(level "$file")
  if ((from < 0)); then
    echo "$file lies in no room: add its folder to the rooms"
    status=1
    continue
  fi
  while IFS= read -r header; do
    if (($(level "$header") > from)); then
      echo "$file includes $header, a room above its own"
      status=1
    fi
  done < <(sed -n 's/^#include "\(storage\/[^"]*\)".*/\1/p' "$file")
done < <(find storage -name '*.h' -o -name '*.cpp' | sort)
exit $status
