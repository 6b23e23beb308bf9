#!/usr/bin/env bash
# Takes every window's picture for the guide on a real X server (Xvfb) into docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target marbeck-screenshots marbeck-sim
# Xvfb picks a free display number and tells it on a pipe.
DISPLAYFILE=$(mktemp)
trap 'rm -f "$DISPLAYFILE"' EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 3>"$DISPLAYFILE" >/dev/null 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null || true; rm -f "$DISPLAYFILE"' EXIT
for _ in $(seq 50); do [ -s "$DISPLAYFILE" ] && break; sleep 0.1; done
DISPLAY=":$(head -n1 "$DISPLAYFILE")" QT_QPA_PLATFORM=xcb ./build/marbeck-screenshots docs "$PWD/build/marbeck-sim"
