#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and
# the cross stage need. Idempotent: installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config xz-utils python3
  binutils-source
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  binutils-sparc64-linux-gnu libc6-sparc64-cross libc6-dev-sparc64-cross
  gcc-sparc64-linux-gnu g++-sparc64-linux-gnu qemu-user
  clang libclang-rt-14-dev valgrind hyperfine
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
