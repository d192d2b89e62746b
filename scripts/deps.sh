#!/usr/bin/env bash
# Installs the Debian packages the game needs to build, play and test.
# As root it uses apt-get directly, otherwise sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libode-dev libpng-dev zlib1g-dev libsdl2-dev libopenal-dev
  libgl-dev libgl1-mesa-dri
  libfreetype-dev fonts-dejavu-core
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
