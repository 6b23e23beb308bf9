#!/usr/bin/env bash
# The README's nightly backup playbook against 40 simulated routers
# (marbeck-sim on 127.0.49.1-40), with forks 1 and forks 8: wall times and
# their ratio. Run it alone (it binds TCP 23 and UDP 69 of those addresses):
#   flock /work/wt/ctest.lock bash bench/bench_ansible.sh [build-dir]
set -euo pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$SRC/build}" && pwd)
ROUTERS=40
for p in marbeck-sim marbeck-cli; do
  [ -x "$BUILD/$p" ] || { echo "no $BUILD/$p: build first" >&2; exit 2; }
done
command -v ansible-playbook >/dev/null || { echo "ansible-playbook missing: bash scripts/install-deps.sh" >&2; exit 2; }

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/bin" "$WORK/home"
ln -s "$BUILD/marbeck-cli" "$WORK/bin/marbeck-cli"
{
  echo "marbeck_routers:"
  echo "  vars:"
  echo "    ansible_connection: local"
  echo "    ansible_python_interpreter: \"{{ ansible_playbook_python }}\""
  echo "  hosts:"
  for i in $(seq 1 $ROUTERS); do echo "    r$i: {ansible_host: 127.0.49.$i}"; done
} > "$WORK/inventory.yml"

for i in $(seq 1 $ROUTERS); do
  "$BUILD/marbeck-sim" --address "127.0.49.$i" > "$WORK/sim$i.log" 2>&1 &
  PIDS+=($!)
done
for i in $(seq 1 $ROUTERS); do
  for _ in $(seq 1 100); do grep -q READY "$WORK/sim$i.log" && break; sleep 0.05; done
  grep -q READY "$WORK/sim$i.log" || { echo "simulator $i did not start" >&2; exit 1; }
done

export HOME="$WORK/home" PATH="$WORK/bin:$PATH" ANSIBLE_COLLECTIONS_PATH="$SRC/ansible" ANSIBLE_NOCOLOR=1
run() { # forks -> wall seconds
  local forks=$1 repo="$WORK/backup-f$1" start end
  start=$(date +%s.%N)
  ansible-playbook -f "$forks" -i "$WORK/inventory.yml" "$SRC/ansible/examples/backup-nightly.yml" \
    -e "marbeck_backup_repo=$repo" > "$WORK/run-f$forks.log" 2>&1 \
    || { echo "forks $forks failed:" >&2; tail -20 "$WORK/run-f$forks.log" >&2; exit 1; }
  end=$(date +%s.%N)
  local files; files=$(ls "$repo" | grep -c '_config.txt$')
  [ "$files" -eq $ROUTERS ] || { echo "forks $forks: $files backups, not $ROUTERS" >&2; exit 1; }
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }' 
}

t1=$(run 1)
t8=$(run 8)
printf 'backup of %d routers, forks 1: %.1f s\n' $ROUTERS "$t1"
printf 'backup of %d routers, forks 8: %.1f s\n' $ROUTERS "$t8"
awk -v a="$t1" -v b="$t8" 'BEGIN { printf "ratio forks 1 / forks 8: %.2f\n", a / b }' 
