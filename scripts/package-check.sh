#!/usr/bin/env bash
# Builds the Debian package in a folder of its own (Debian's hardening flags,
# no tests) and checks it as Debian checks a package: lintian must find no
# error and no warning, man must render every page without a warning, and the
# packaged programs must start. Usage: scripts/package-check.sh
# (PACKAGE_BUILD_DIR chooses the folder; default build-deb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=${PACKAGE_BUILD_DIR:-build-deb}

# The flags a Debian package is built with (fortify, stack protector,
# relro and bindnow), given to CMake directly so they hold in a folder
# configured before.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARBECK_TESTS=OFF -DMARBECK_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$BUILD" -j2 >/dev/null
rm -f "$BUILD"/*.deb "$BUILD"/*.ddeb
(cd "$BUILD" && cpack -G DEB >/dev/null)
deb=$(ls "$BUILD"/marbeck-config_*.deb)
ddeb=$(ls "$BUILD"/marbeck-config-dbgsym_*.ddeb)
echo "package: $deb ($(stat -c %s "$deb") bytes, installed $(dpkg-deb -f "$deb" Installed-Size) KiB)"
echo "debug symbols: $ddeb ($(stat -c %s "$ddeb") bytes)"

# lintian: informational tags are shown, an error or a warning fails.
echo "lintian:"
set +e
report=$(lintian --fail-on error,warning --display-info "$deb" 2>&1)
status=$?
set -e
grep -v '^running with root privileges' <<<"$report" || true
echo "lintian: $(grep -c '^E:' <<<"$report") errors, $(grep -c '^W:' <<<"$report") warnings, $(grep -c '^I:' <<<"$report") informational"
[ "$status" -eq 0 ] || { echo "package-check: lintian found errors or warnings (exit $status)" >&2; exit 1; }

# What the package holds, as it is installed.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for program in "$root"/usr/bin/*; do
  name=$(basename "$program")
  page="$root/usr/share/man/man1/$name.1.gz"
  [ -f "$page" ] || { echo "package-check: no manual page for $name" >&2; exit 1; }
  if file "$program" | grep -q 'not stripped'; then
    echo "package-check: $name is not stripped" >&2
    exit 1
  fi
done
python3 tests/man/check_man_pages.py render "$root"/usr/share/man/man1/*.1.gz
# The packaged programs start (with no display: marbeck-config has no
# --help of its own, the offscreen platform runs its panel for a moment).
"$root/usr/bin/marbeck-cli" --help >/dev/null
"$root/usr/bin/marbeck-sim" --help >/dev/null
mkdir "$root/home"
set +e
(cd "$root/home" && HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" QT_QPA_PLATFORM=offscreen \
  timeout 3 "$root/usr/bin/marbeck-config" >/dev/null 2>&1)
status=$?
set -e
[ "$status" -eq 124 ] || { echo "package-check: marbeck-config ended with $status instead of running" >&2; exit 1; }
# The Ansible collection the package carries is the one ansible-core finds
# where Debian's ansible-core looks, with every module documented.
collections="$root/usr/share/ansible/collections"
modules=$(ls ansible/ansible_collections/marbeck/lan/plugins/modules/*.py | xargs -n1 basename | sed 's/\.py$//')
for module in $modules; do
  # ansible-doc says "not found" as a warning and exits 0: judge its JSON.
  ANSIBLE_COLLECTIONS_PATH="$collections" ANSIBLE_LOCAL_TEMP="$root/home/.ansible" \
    ansible-doc -j "marbeck.lan.$module" 2>"$root/home/ansible-doc.err" |
    python3 -c 'import json, sys; d = json.load(sys.stdin); sys.exit(0 if d.get(sys.argv[1], {}).get("doc") else 1)' \
      "marbeck.lan.$module" || {
    echo "package-check: ansible-doc finds no documentation of marbeck.lan.$module in the package:" >&2
    cat "$root/home/ansible-doc.err" >&2
    exit 1
  }
done
echo "ansible-doc: $(wc -w <<<"$modules") modules of marbeck.lan documented from the package"
echo "package-check: ok"
