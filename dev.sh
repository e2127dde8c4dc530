#!/usr/bin/env bash
# Developer entry point: installs what the build needs, builds, runs the player or the tests
# (the commands are in usage() below).
set -euo pipefail
# Paths given to the player are taken from where the user ran this script.
CALLER_DIR=$PWD
cd "$(dirname "$0")"
ROOT=$PWD

PACKAGES_NATIVE=(g++-multilib ninja-build ccache flex bison mono-mcs clang libclang-rt-14-dev cmake pkg-config python3
                 qemu-user)
PACKAGES_I386=(libmonoboehm-2.0-dev libmono-2.0-dev libbullet-dev libgtest-dev libgmock-dev
               libbenchmark-dev libpng-dev zlib1g-dev libsquish-dev libgssapi-krb5-2 libjpeg62-turbo-dev)
# The runtime's native helper library ("System.Native"): Debian's package of it is installed for
# the host's architecture only and cannot be installed for i386 beside it, so the i386 package of
# the installed runtime's version is unpacked into the build tree; the build copies the library
# next to every program that starts the runtime.
NATIVE_DIR=build/native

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
    if [ ${#missing[@]} -gt 0 ]; then
        echo "dev.sh: installing ${missing[*]}" >&2
        if ! dpkg --print-foreign-architectures | grep -qx i386; then
            $(sudo_prefix) dpkg --add-architecture i386
        fi
        export DEBIAN_FRONTEND=noninteractive
        $(sudo_prefix) apt-get update -q
        $(sudo_prefix) apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
    fetch_native_helper
}

sudo_prefix() {
    [ "$(id -u)" -eq 0 ] || echo sudo
}

# Without the library (no network, say) everything still builds and runs; only the core
# library's native calls (formatting a float, for one) throw in scripts.
fetch_native_helper() {
    local version
    version=$(dpkg-query -W -f='${Version}' libmonoboehm-2.0-1:i386 2>/dev/null) || return 0
    if [ -f "$NATIVE_DIR/libmono-native.so.0" ] &&
        [ "$(cat "$NATIVE_DIR/libmono-native.version" 2>/dev/null)" = "$version" ]; then
        return 0
    fi
    local work
    work=$(mktemp -d)
    local package="mono-runtime-common:i386=$version"
    # A machine whose package lists were cleaned gets them again once.
    if ! (cd "$work" && apt-get download -q "$package" </dev/null >/dev/null 2>&1); then
        $(sudo_prefix) apt-get update -q </dev/null >/dev/null 2>&1 || true
        (cd "$work" && apt-get download -q "$package" </dev/null >/dev/null 2>&1) || true
    fi
    local deb
    deb=$(ls "$work"/mono-runtime-common_*_i386.deb 2>/dev/null | head -n 1 || true)
    if [ -n "$deb" ] && dpkg-deb -x "$deb" "$work/unpacked" &&
        [ -f "$work/unpacked/usr/lib/libmono-native.so.0" ]; then
        mkdir -p "$NATIVE_DIR"
        cp -L "$work/unpacked/usr/lib/libmono-native.so.0" "$NATIVE_DIR/libmono-native.so.0.part"
        mv -f "$NATIVE_DIR/libmono-native.so.0.part" "$NATIVE_DIR/libmono-native.so.0"
        echo "$version" >"$NATIVE_DIR/libmono-native.version"
        echo "dev.sh: the runtime's native helper library is in $NATIVE_DIR" >&2
    else
        echo "dev.sh: could not fetch $package; scripts run without the runtime's native helper library" >&2
    fi
    rm -rf "$work"
}

usage() {
    cat <<'EOF'
usage: ./dev.sh COMMAND
  run [-v] [player options]   build the player and play the sample game
  test [ctest options]        build and run every test
  bench [filter]              build the release preset, run every benchmark once, print each
                              ratio beside its goal
  deps                        only install the Debian packages and unpack the runtime's native
                              helper library into build/native
  -h, --help                  print this
run and test build the ci preset when CI=true, else KELVO_PRESET (by default dev for test,
release for run); a preset builds into build/<preset>.
EOF
}

# Copies the build's output (standard input) into the file $1 and shows its "[done/all]" steps
# after the text $2, on one line of standard error that each step rewrites.
show_progress() {
    local log=$1 heading=$2 line clear=""
    [ -t 2 ] && clear=$'\033[K'
    while IFS= read -r line; do
        printf '%s\n' "$line" >>"$log"
        if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
            printf '\r%s: %s of %s steps%s' "$heading" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "$clear" >&2
        fi
    done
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
        # The parsers' fuzz targets first (clang build, a few seconds each), then every test. The
        # ctest options reach both runs: the fuzz stage builds and runs only the fuzz tests they
        # select (with the fixtures those need), and none at all when they select none.
        cmake --preset fuzz >/dev/null
        fuzz_tests=()
        while IFS= read -r name; do
            fuzz_tests+=("$name")
        done < <(ctest --preset fuzz -N "$@" | sed -n 's/^ *Test *#[0-9]*: *//p')
        if [ ${#fuzz_tests[@]} -eq 0 ]; then
            echo "dev.sh: no fuzz test matches the ctest options; the fuzz stage is skipped" >&2
        else
            if [ $# -eq 0 ]; then
                cmake --build --preset fuzz
            else
                # A test runs the program of its name: fuzz_NAME runs fuzz_NAME, seeds_NAME
                # runs fuzz_NAME_seeds (the seed writer), corpus_NAME only makes a folder.
                # Some seed lists name the managed assemblies.
                fuzz_targets=(kelvo_managed)
                for name in "${fuzz_tests[@]}"; do
                    case "$name" in
                        fuzz_*) fuzz_targets+=("$name") ;;
                        seeds_*) fuzz_targets+=("fuzz_${name#seeds_}_seeds") ;;
                    esac
                done
                cmake --build --preset fuzz --target "${fuzz_targets[@]}"
            fi
            ctest --preset fuzz "$@"
        fi
        configure_and_build
        ctest --preset "$(preset)" "$@"
        ;;
    run)
        # -v shows the build's output; without it the output is shown only when a step fails.
        verbose=0
        args=()
        for a in "$@"; do
            if [ "$a" = "-v" ]; then verbose=1; else args+=("$a"); fi
        done
        install_deps
        KELVO_PRESET=${KELVO_PRESET:-release}
        p=$(preset)
        # Only what the run needs: the player (with the runtime's native helper beside it), the
        # sample game's disc and the managed assemblies.
        targets=(--target kelvo-player kelvo_sample_disc kelvo_managed)
        if [ "$verbose" = 1 ]; then
            cmake --preset "$p"
            cmake --build --preset "$p" "${targets[@]}"
        else
            # One line on standard error, rewritten as the build's steps are done; the build's
            # own output is kept and shown only when a step fails.
            heading="dev.sh: building the player and the sample game ($p preset; -v shows the build)"
            printf '%s' "$heading" >&2
            log=$(mktemp)
            # A Ctrl-C during the build leaves no log behind.
            trap 'rm -f "$log"' EXIT
            built=0
            if cmake --preset "$p" >"$log" 2>&1; then
                set +e
                cmake --build --preset "$p" "${targets[@]}" 2>&1 | show_progress "$log" "$heading"
                built=${PIPESTATUS[0]}
                set -e
            else
                built=1
            fi
            echo >&2
            if [ "$built" != 0 ]; then
                cat "$log" >&2
                rm -f "$log"
                echo "dev.sh: the build failed" >&2
                exit 1
            fi
            rm -f "$log"
            trap - EXIT
        fi
        player=("$ROOT/build/$p/run-i386" "$ROOT/build/$p/kelvo-player")
        cd "$CALLER_DIR"
        given() {
            local a
            for a in "${args[@]}"; do
                [[ "$a" == "$1" || "$a" == "$1="* ]] && return 0
            done
            return 1
        }
        # The value the user gave an option ("--option VALUE" or "--option=VALUE").
        value_of() {
            local i
            for ((i = 0; i < ${#args[@]}; ++i)); do
                if [[ "${args[i]}" == "$1="* ]]; then
                    echo "${args[i]#*=}"
                    return
                elif [[ "${args[i]}" == "$1" ]] && ((i + 1 < ${#args[@]})); then
                    echo "${args[i + 1]}"
                    return
                fi
            done
        }
        if given --help || given -h || given --version || given --check; then
            exec "${player[@]}" "${args[@]}"
        fi
        # The options are checked by one start of the player and played by another, so the input
        # file is read twice: a pipe would give the run nothing.
        if given --input; then
            input=$(value_of --input)
            if [ -e "$input" ] && [ ! -f "$input" ] && [ ! -d "$input" ]; then
                echo "dev.sh: the input file '$input' is no plain file (a pipe, say): ./dev.sh run reads it" \
                    "twice, to check it and to play it; give a file, or give it to the player itself" \
                    "(build/$p/run-i386 build/$p/kelvo-player)" >&2
                exit 2
            fi
        fi
        # The sample game for a fixed number of frames, each written as a PNG file and the
        # sound as a WAV file, unless the options say otherwise. The user's options come last, so the player's messages are
        # about them.
        defaults=()
        given --frames || defaults+=(--frames 300)
        # A scripted remote that presses A when the wrist-strap reminder allows it.
        given --input || defaults+=(--input "$ROOT/samples/remotes.txt")
        frames=""
        if ! given --frames-out; then
            frames="$ROOT/build/$p/frames"
            defaults+=(--frames-out "$frames")
        fi
        sound=""
        if ! given --audio-out; then
            sound="$ROOT/build/$p/sound.wav"
            defaults+=(--audio-out "$sound")
        fi
        # Where the outputs go, the given ones too (as given: the player takes them from here).
        frames_to=${frames:-$(value_of --frames-out)}
        sound_to=${sound:-$(value_of --audio-out)}
        args=("${defaults[@]}" "${args[@]}")
        # The options are checked before the previous run's frames are removed: a refused
        # option leaves them.
        status=0
        check=$("${player[@]}" --check "${args[@]}" 2>&1) || status=$?
        if [ "$status" != 0 ]; then
            echo "$check" >&2
            exit "$status"
        fi
        if [ -n "$frames" ]; then
            # Only the previous run's frames go (and a frame a stopped run left half written);
            # every other file in the folder stays.
            mkdir -p "$frames"
            find "$frames" -maxdepth 1 -type f \( -name 'frame_[0-9]*.png' -o -name '.frame_[0-9]*.png.part' \) \
                -delete
        fi
        [ -z "$frames_to" ] || echo "dev.sh: the frames go to $frames_to" >&2
        [ -z "$sound_to" ] || echo "dev.sh: the sound goes to $sound_to" >&2
        exec "${player[@]}" "${args[@]}"
        ;;
    bench)
        install_deps
        cmake --preset release >/dev/null
        cmake --build --preset release
        # Every benchmark program once, with short minimum times; each writes its results as
        # JSON beside the console output, and the goals (kept in the benchmarks' sources) are
        # read back from there into one table.
        out="build/release/bench-results"
        rm -rf "$out" && mkdir -p "$out"
        filter=${1:-.}
        for program in build/release/bench/bench_*; do
            [ -x "$program" ] || continue
            name=$(basename "$program")
            echo "dev.sh: $name" >&2
            # The distribution's benchmark library says on every start that it was built as
            # DEBUG; that line is left out.
            (cd "$(dirname "$program")" &&
                "../run-i386" "./$name" --benchmark_min_time=0.05 --benchmark_filter="$filter" \
                    --benchmark_out="../bench-results/$name.json" --benchmark_out_format=json 2>&1 |
                { grep -v "Library was built as DEBUG" || true; }) ||
                echo "dev.sh: $name failed" >&2
        done
        echo
        python3 bench/goal_table.py "$out"/*.json
        ;;
    -h | --help)
        usage
        ;;
    *)
        usage >&2
        exit 2
        ;;
esac
