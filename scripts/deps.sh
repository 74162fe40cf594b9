#!/usr/bin/env bash
# Installs the Debian packages the build needs, touching apt only when one is missing.
set -euo pipefail
packages=(cmake make g++ pkg-config nlohmann-json3-dev libpcre2-dev libutf8proc-dev uuid-dev
          libgtest-dev libbenchmark-dev hyperfine lld "$@")
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
