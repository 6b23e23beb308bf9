#!/usr/bin/env bash
# Includes run downward only. Prints every include under src/ that reaches a
# layer above the including file's own, and fails when there is one.
# Usage: scripts/check-layers.sh [SOURCE_DIR]
set -euo pipefail
src="${1:-$(dirname "$0")/..}/src"

# The layers, bottom up; folders of one layer may include one another.
rank() {
    case "$1" in
    platform) echo 1 ;;
    app) echo 2 ;;
    browser) echo 3 ;;
    telnet | analyzer | diag | tftp) echo 4 ;;
    upgrade | quick) echo 5 ;;
    panel) echo 6 ;;
    cli | main.cpp) echo 7 ;;
    *) echo "" ;;
    esac
}

bad=0
while IFS= read -r file; do
    rel="${file#"$src"/}"
    from="${rel%%/*}"
    from_rank=$(rank "$from")
    if [ -z "$from_rank" ]; then
        echo "$rel: in no layer (add its folder to scripts/check-layers.sh)"
        bad=1
        continue
    fi
    while IFS= read -r line; do
        target="${line#*\"}"
        target="${target%%\"*}"
        [[ "$target" == */* ]] || continue
        to="${target%%/*}"
        to_rank=$(rank "$to")
        [ -n "$to_rank" ] || continue
        if [ "$to_rank" -gt "$from_rank" ]; then
            echo "$rel includes $target: $from (layer $from_rank) reaches up to $to (layer $to_rank)"
            bad=1
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

if [ "$bad" -ne 0 ]; then
    exit 1
fi
echo "every include runs down"
