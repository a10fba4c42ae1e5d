#!/usr/bin/env bash
# A package build that fails says why: package_test.sh, run on a copy of the tree whose
# package build stops at configuring, fails with the end of the build log in its output.
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package report: $*"; exit 1; }

mkdir "$work/tree"
tar -C "$source" -c --exclude-vcs --exclude=./build --exclude='./build-*' . | tar -x -C "$work/tree"
reason="configuring stopped here on purpose"
sed -i "s/^\tdh_auto_configure .*/\t@echo '$reason'; exit 1/" "$work/tree/debian/rules"
grep -q "$reason" "$work/tree/debian/rules" || fail "debian/rules has no configure step to break"

out=$(bash "$source/tests/package_test.sh" "$work/tree" 2>&1) && fail "the broken build passed"
grep -q "^package: make package failed" <<<"$out" || fail "no failure line in:
$out"
grep -q "^$reason$" <<<"$out" || fail "the reason is not shown:
$out"
echo "package report: ok"
