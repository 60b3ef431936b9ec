#!/usr/bin/env bash
# Installs the Debian packages the build needs and fetches the sources of the
# two libraries that are built from Debian source packages (Clipper with the Z
# coordinate, luabind).  Quick when everything is already there.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="${BRIVO_DEPS_DIR:-$ROOT/build/deps}"

PACKAGES=(
  cmake ninja-build g++ pkg-config dpkg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  liblua5.1-0-dev lua5.1
  libglfw3-dev libglu1-mesa-dev libgl-dev mesa-common-dev libgl1-mesa-dri
  libimgui-dev libssl-dev libasio-dev libeigen3-dev libnewmat10-dev
  libqhull-dev libboost-dev libtclap-dev libtinyxml-dev
  libpng-dev libjpeg-dev zlib1g-dev lib3ds-dev libstb-dev libloki-dev
  xvfb xauth ccache lld fonts-croscore admesh librsvg2-bin
  libcgal-dev libgmp-dev libmpfr-dev
  glslang-tools clang-format khronos-api
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

export DEBIAN_FRONTEND=noninteractive
apt_updated=0
apt_update_once() {
  if [ "$apt_updated" = 0 ]; then
    apt-get update -qq
    apt_updated=1
  fi
}

if [ "${#missing[@]}" -gt 0 ]; then
  echo "[setup] installing: ${missing[*]}"
  apt_update_once
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

for pkg in libpolyclipping luabind; do
  if ls -d "$DEPS/src/$pkg"/*/ >/dev/null 2>&1; then
    continue
  fi
  if ! grep -rqs "deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    # Copy the machine's own Debian entries as source entries: same URIs and suites.
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        > /etc/apt/sources.list.d/brivo-deb-src.sources
    elif [ -f /etc/apt/sources.list ]; then
      grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' \
        > /etc/apt/sources.list.d/brivo-deb-src.list
    fi
    apt_updated=0
  fi
  echo "[setup] fetching Debian source of $pkg"
  rm -rf "$DEPS/src/$pkg"
  mkdir -p "$DEPS/src/$pkg"
  # The source index may be missing or stale: update once and try again.
  if ! (cd "$DEPS/src/$pkg" && apt-get source -qq "$pkg" >/dev/null 2>&1); then
    apt_update_once
    (cd "$DEPS/src/$pkg" && apt-get source -qq "$pkg" >/dev/null)
  fi
done
