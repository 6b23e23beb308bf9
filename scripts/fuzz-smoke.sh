#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, ASan, UBSan) and runs each
# for a short while, so a regression shows. Usage: scripts/fuzz-smoke.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-20}
bash scripts/install-deps.sh
BUILD=${BUILD_DIR:-build-fuzz}
cmake -S . -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMARBECK_FUZZ=ON -DMARBECK_TESTS=OFF -DMARBECK_BENCH=OFF >/dev/null
targets=$(cd fuzz && ls *.cpp 2>/dev/null | sed 's/\.cpp$//')
[ -n "$targets" ] || { echo "no fuzz targets"; exit 0; }
cmake --build "$BUILD" -j2 --target $targets
passed=0; failed=0
for t in $targets; do
  corpus=$(mktemp -d)
  if QT_QPA_PLATFORM=offscreen "$BUILD/fuzz/$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 "$corpus" >"$corpus.log" 2>&1; then
    echo "fuzz $t: $(grep -m1 'stat::number_of_executed_units' "$corpus.log" | awk '{print $2}') executions, no crash"
    passed=$((passed+1))
  else
    echo "fuzz $t: FAILED"; tail -40 "$corpus.log"
    failed=$((failed+1))
  fi
  rm -rf "$corpus" "$corpus.log"
done
echo "fuzz targets run: $passed clean, $failed crashed"
[ "$failed" -eq 0 ]
