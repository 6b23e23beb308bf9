#!/usr/bin/env bash
# Takes every window's picture for the guide on a real X server (Xvfb) into docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target marbeck-screenshots marbeck-sim
Xvfb :98 -screen 0 1280x1024x24 >/dev/null 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null || true' EXIT
sleep 1
DISPLAY=:98 QT_QPA_PLATFORM=xcb ./build/marbeck-screenshots docs "$PWD/build/marbeck-sim"
