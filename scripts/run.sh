#!/usr/bin/env bash
# Builds the program and starts it on its default data folder, creating that folder and an
# empty families database the first time, as an installer would.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build-app" -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF

data="${XDG_DATA_HOME:-$HOME/.local/share}/Quorvantelmisk"
mkdir -p "$data"
db="$data/QuorvantelmiskData.mdb"
if [[ ! -e "$db" && -s "$root/app/schema.sql" ]]; then
  rm -f "$db.new" # left by an interrupted first run; the schema would not run twice
  sqlite3 -bail "$db.new" < "$root/app/schema.sql"
  mv -n "$db.new" "$db"
fi
exec "$root/build-app/Quorvantelmisk" "$@"
