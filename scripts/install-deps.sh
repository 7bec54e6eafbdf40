#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# With "bench" it also installs the tools the benchmarks compare against.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  libfreeimage-dev libturbojpeg0-dev libsqlite3-dev libcurl4-openssl-dev
  libffmpegthumbnailer-dev libgsf-1-dev libzip-dev zlib1g-dev libxxhash-dev
  libgtest-dev libgmock-dev
  ffmpeg sqlite3 xdg-user-dirs
  xvfb libxcb1-dev
)
if [[ "${1:-}" == "bench" ]]; then
  packages+=(libimage-exiftool-perl libvips-tools libjpeg-turbo-progs)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
