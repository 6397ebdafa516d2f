#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the host tool need.
# Idempotent: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  googletest libgtest-dev libbenchmark-dev
  libsimde-dev libeigen3-dev
  opencl-c-headers opencl-clhpp-headers ocl-icd-opencl-dev pocl-opencl-icd
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libpng-dev libstb-dev
  g++-aarch64-linux-gnu qemu-user
  libopencv-dev
  clang libclang-rt-14-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

export DEBIAN_FRONTEND=noninteractive
# Package lists first, so a fresh machine installs current versions; offline
# is fine when nothing is missing.
if ! $SUDO apt-get update -q; then
  if [ "${#missing[@]}" -eq 0 ]; then
    echo "install-deps: apt-get update failed; all packages present"
    exit 0
  fi
  exit 1
fi

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
