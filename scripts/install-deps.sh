#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: when all
# packages are present it does nothing. Uses sudo only when not root.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libboost-dev libssl-dev openssl
  libzip-dev zipcmp zipmerge ziptool libtinygltf-dev libstb-dev
  libsdl2-dev libsdl2-mixer-dev
  libepoxy-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  libglm-dev
  libfreetype-dev libharfbuzz-dev libfontconfig-dev fonts-noto-cjk fonts-wqy-microhei
  libgif-dev libwebp-dev libturbojpeg0-dev libpng-dev libfmt-dev libcli11-dev
  libsqlite3-dev
  sox espeak-ng nginx
  # the README reads the development server's records with it
  sqlite3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
