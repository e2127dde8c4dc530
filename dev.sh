#!/usr/bin/env bash
# Developer entry point: installs what the build needs, builds, runs the player or the tests.
#   ./dev.sh run [player options]   build and play the sample game
#   ./dev.sh test                   build and run every test
#   ./dev.sh deps                   only install the Debian packages
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES_NATIVE=(g++-multilib ninja-build ccache flex bison mono-mcs clang libclang-rt-14-dev cmake pkg-config
                 qemu-user)
PACKAGES_I386=(libmonoboehm-2.0-dev libmono-2.0-dev libbullet-dev libgtest-dev libgmock-dev
               libbenchmark-dev libpng-dev zlib1g-dev libsquish-dev)

install_deps() {
    local missing=()
    local p
    for p in "${PACKAGES_NATIVE[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    for p in "${PACKAGES_I386[@]}"; do
        dpkg-query -W -f='${Status}' "$p:i386" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p:i386")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "dev.sh: installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

preset() {
    if [ "${CI:-}" = "true" ]; then echo ci; else echo "${KELVO_PRESET:-dev}"; fi
}

configure_and_build() {
    local p
    p=$(preset)
    cmake --preset "$p" >/dev/null
    cmake --build --preset "$p" "$@"
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case "$cmd" in
    deps)
        install_deps
        ;;
    test)
        install_deps
        # The parsers' fuzz targets first (clang build, a few seconds each), then every test.
        cmake --preset fuzz >/dev/null
        cmake --build --preset fuzz
        ctest --preset fuzz
        configure_and_build
        ctest --preset "$(preset)" "$@"
        ;;
    run)
        install_deps
        KELVO_PRESET=${KELVO_PRESET:-release}
        configure_and_build
        # The sample game for a fixed number of frames, each written as a PNG file, unless the
        # options say otherwise.
        args=("$@")
        [[ " $* " == *" --frames "* ]] || args+=(--frames 300)
        # A scripted remote that presses A when the wrist-strap reminder allows it.
        [[ " $* " == *" --input "* ]] || args+=(--input samples/remotes.txt)
        if [[ " $* " != *" --frames-out "* ]]; then
            frames="build/$(preset)/frames"
            rm -rf "$frames" && mkdir -p "$frames"
            args+=(--frames-out "$frames")
            echo "dev.sh: the frames go to $frames"
        fi
        exec "build/$(preset)/run-i386" "build/$(preset)/kelvo-player" "${args[@]}"
        ;;
    *)
        echo "usage: ./dev.sh run [player options] | ./dev.sh test [ctest options] | ./dev.sh deps" >&2
        exit 2
        ;;
esac
