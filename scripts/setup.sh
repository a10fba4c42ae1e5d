#!/usr/bin/env bash
# Installs the Debian packages one tier of targets needs, where they are missing:
#   build    the program and the simulator (make build, make demo, make install)
#   package  build, plus the packaging tools (make package)
#   test     package, plus GoogleTest, libvterm, the manual page tools, lintian, pyserial for
#            the benchmark's stand-in, Chromium with its driver and selenium for the web
#            page's tests, systemd for systemd-analyze, rsvg-convert for the report's
#            picture, and strace for the benchmark's count of system calls (make test, make
#            bench)
#   fuzz     build, plus clang and the sanitizer and fuzzer runtime of that clang (make fuzz)
# It needs nothing but bash and apt, so that it runs before make is there. As root it fetches
# the package lists and installs what is missing; otherwise it prints the one line to run
# first (with sudo where there is sudo, else su) and fails.
set -euo pipefail

tier=${1:-build}

# ncurses-bin and ncurses-base bring tic and the terminal descriptions the program runs on;
# CivetWeb serves the web page of serve --http, nlohmann-json3-dev reads and writes its messages.
build=(g++ cmake ninja-build make pkg-config libncurses-dev ncurses-bin ncurses-base
    libcivetweb-dev nlohmann-json3-dev)
# dpkg-buildpackage refuses to build without build-essential, which dpkg-dev only recommends.
package=("${build[@]}" build-essential debhelper dpkg-dev)
# systemd brings systemd-analyze, which checks the service's units and scores its exposure;
# strace counts the system calls a key costs in the benchmark.
test=("${package[@]}" libgtest-dev libvterm-dev groff-base man-db mandoc lintian python3-serial
    chromium chromium-driver python3-selenium systemd librsvg2-bin strace)

# The runtime of the clang that is installed, else of the clang the archive would install.
clangMajor() {
    if command -v clang >/dev/null; then
        clang --version | sed -n 's/.*clang version \([0-9]*\)\..*/\1/p' | head -n 1
    else
        apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9]*\)$/\1/p' | head -n 1
    fi
}

case $tier in
build) packages=("${build[@]}") ;;
package) packages=("${package[@]}") ;;
test) packages=("${test[@]}") ;;
fuzz)
    major=$(clangMajor)
    if [ -z "$major" ] && [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq
        major=$(clangMajor)
    fi
    # Without a package list to ask, the archive's default runtime stands in.
    packages=("${build[@]}" clang "libclang-rt${major:+-$major}-dev")
    ;;
*)
    echo "usage: $0 build|package|test|fuzz" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    install="apt-get update && apt-get install --no-install-recommends ${missing[*]}"
    echo "Missing Debian packages. Install them first with:" >&2
    if command -v sudo >/dev/null; then
        echo "  sudo sh -c '$install'" >&2
    else
        echo "  su -c '$install'" >&2
    fi
    exit 1
fi
echo "Installing ${missing[*]}" >&2
# Fetched every time: a fresh system has no package lists at all, an old one stale lists.
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
