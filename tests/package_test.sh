#!/usr/bin/env bash
# Builds the Debian package with `make package` into a scratch directory and checks what a
# distribution would: lintian finds no error and no warning, the package holds both programs
# with their compressed manual pages and bash completion, README, copyright and changelog, its
# version is the project's, the binaries carry the hardening flags (bind-now, relro, PIE, stack
# protector, fortified calls), warnings were not errors in that build, and the copyright file
# carries the terms of LICENSE.
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*"; exit 1; }

# The package build is a make of its own, not a part of the make that may have started ctest.
# What it says (on a failure the tail of the package log) is shown only when it fails.
built=$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s --no-print-directory -C "$source" package \
    BUILD="$work/build" 2>&1) || fail "make package failed:
$built"

version=$(sed -n 's/^project(frg9600 VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
debs=("$work"/build/frg9600_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one frg9600 package, found: ${debs[*]}"
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), project $version"

# lintian reports tags on standard output; its note on running as root goes to standard error.
tags=$(lintian --fail-on error,warning "$deb") || fail "lintian: $tags"
if grep -E '^[EW]: ' <<<"$tags"; then fail "lintian warnings"; fi

dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/frg9600 usr/bin/frg9600-sim usr/share/man/man1/frg9600.1.gz usr/share/man/man1/frg9600-report.1.gz usr/share/man/man1/frg9600-sim.1.gz \
    usr/share/doc/frg9600/README.md.gz usr/share/doc/frg9600/copyright usr/share/doc/frg9600/changelog.gz \
    usr/share/bash-completion/completions/frg9600 usr/share/bash-completion/completions/frg9600-sim; do
    [ -f "$work/root/$f" ] || fail "not in the package: $f"
done
[ "$("$work/root/usr/bin/frg9600" --version | head -n 1)" = "frg9600 $version" ] || fail "packaged frg9600 --version"

# The network service: its units and settings are shipped, and installing neither enables nor
# starts them (the maintainer scripts only keep an enabling the administrator made).
for f in lib/systemd/system/frg9600-serve.service lib/systemd/system/frg9600-serve.socket etc/default/frg9600; do
    [ -f "$work/root/$f" ] || fail "not in the package: $f"
done
dpkg-deb -e "$deb" "$work/control"
grep -qx /etc/default/frg9600 "$work/control/conffiles" || fail "/etc/default/frg9600 is not a conffile"
! grep -q deb-systemd-invoke "$work/control/postinst" || fail "installing starts the service"
[ "$(grep -c 'deb-systemd-helper enable' "$work/control/postinst")" = \
  "$(grep -c 'was-enabled' "$work/control/postinst")" ] || fail "installing enables the service"
service=$work/root/lib/systemd/system/frg9600-serve.service
for line in DynamicUser=yes SupplementaryGroups=dialout Restart=on-failure \
    EnvironmentFile=-/etc/default/frg9600; do
    grep -qx "$line" "$service" || fail "frg9600-serve.service lacks $line"
done
grep -qE '^RestartSec=[1-9]' "$service" || fail "frg9600-serve.service restarts without a pause"

for b in "$work"/root/usr/bin/*; do
    dynamic=$(readelf -dW "$b")
    grep -q 'BIND_NOW' <<<"$dynamic" || fail "$b: no bind-now"
    grep -q 'Flags:.*PIE' <<<"$dynamic" || fail "$b: not PIE"
    readelf -lW "$b" | grep -q GNU_RELRO || fail "$b: no relro"
    symbols=$(readelf --dyn-syms -W "$b")
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$b: no stack protector"
    grep -qE '__[a-z]+_chk@' <<<"$symbols" || fail "$b: no fortified calls"
done

compiles=$(grep -E '/c\+\+ .* -c ' "$work/build/package.log") || fail "no compile lines in the build log"
if grep -qE -- '-Werror( |$)' <<<"$compiles"; then fail "warnings were errors in the package build"; fi

# The Expat paragraph of the copyright file, unfolded, is the permission text of LICENSE.
terms=$(awk '/^License: Expat$/ { n++; next } n == 2' "$source/debian/copyright" | sed 's/^ //; s/^\.$//')
[ "$terms" = "$(sed -n '/^Permission/,$p' "$source/LICENSE")" ] || fail "debian/copyright and LICENSE differ"
echo "package: ok"
