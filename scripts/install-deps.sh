#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the tool need.
# Idempotent: when everything is there it says nothing and touches nothing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6serialport6 libgl-dev
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev
  # run: fonts, virtual display, platform plugins
  fonts-dejavu-core xvfb xauth libxkbcommon-x11-0 libxcb-cursor0 qt6-qpa-plugins
  # Qt's own buttons and dialogs in Italian (qtbase_it)
  qt6-translations-l10n
  # real peers for the integration tests
  tftpd-hpa tftp-hpa inetutils-telnetd socat iproute2 iputils-ping procps
  # the Ansible collection marbeck.lan and its tests (the nightly backup keeps its files in git)
  ansible-core git python3-voluptuous
  # screenshots for the guide
  x11-apps imagemagick
  # packaging: the package, its check (lintian), its manual pages (man, groff)
  # and their test (python3)
  dpkg-dev file ccache binutils lintian man-db groff-base python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# tftpd-hpa and telnetd are started by the tests themselves on loopback addresses;
# the system services are not needed.
if command -v systemctl >/dev/null 2>&1; then $SUDO systemctl disable --now tftpd-hpa >/dev/null 2>&1 || true; fi
$SUDO service tftpd-hpa stop >/dev/null 2>&1 || true
exit 0
