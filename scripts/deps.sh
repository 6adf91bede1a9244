#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages that building, running and testing Spikarium need, and
# nothing when they are all present already.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git
    qt6-base-dev qt6-multimedia-dev libqcustomplot-dev libgl-dev
    libbenchmark-dev
    fonts-dejavu-core fonts-liberation
    libbiosig-dev libhdf5-dev libpagmo-dev libfmt-dev
    xvfb xauth x11-utils xdotool imagemagick
    dbus libglib2.0-bin at-spi2-core python3-pyatspi
    pulseaudio pulseaudio-utils
    desktop-file-utils appstream dpkg-dev file lintian man-db groff-base
    shared-mime-info xdg-utils libfile-mimeinfo-perl
    poppler-utils qpdf
    clang libclang-rt-14-dev valgrind
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
