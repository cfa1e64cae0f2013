#!/usr/bin/env bash
# Installs every Debian package the project needs (lists in scripts/packages.d).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
packages=$(sed 's/#.*//' "$here"/packages.d/*.txt | xargs)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends $packages
