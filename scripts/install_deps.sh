#!/usr/bin/env bash
# Installs, as root and only when missing, the Debian packages that the build and the tests use.
set -euo pipefail
packages=(
  cmake g++ make libgtest-dev libbenchmark-dev
  python3 python3-numpy python3-matplotlib python3-pytest
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
