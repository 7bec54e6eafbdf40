#!/usr/bin/env bash
# Builds the program and starts it on its default data folder. On a first start (a data folder with
# neither settings nor database) the program makes the folder and an empty families database from
# app/schema.sql, which it carries built in, as an installer would.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build-app" -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF
exec "$root/build-app/Quorvantelmisk" "$@"
