#!/usr/bin/env bash
# Installs what the build needs (Debian/Ubuntu packages) and builds the
# simulator, its tools and its tests in build/ (Release).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(g++ make cmake gzip libgtest-dev libbenchmark-dev
          libpng-dev zlib1g-dev libfreetype-dev fonts-dejavu-core libnetcdf-dev libhdf5-dev netcdf-bin
          chromium clang libclang-rt-14-dev
          libssl-dev parallel munge slurmctld slurmd slurm-client
          ferret-datasets libeigen3-dev libcli11-dev libtomlplusplus-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The browser test of the animation page runs under Node.js; any recent node will do.
command -v node > /dev/null || missing+=(nodejs)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$root/build" -j "$(nproc)"
