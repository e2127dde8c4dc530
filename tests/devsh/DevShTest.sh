#!/usr/bin/env bash
# dev.sh as a user calls it, over stand-ins for the build tools: the test command's ctest options
# reach the fuzz stage (only the fuzz tests they select are built and run, and none when they
# select none), and run puts every line of its own on standard error, the build's progress on
# one line, and says where the given outputs go. Nothing is built or installed.
# Usage: DevShTest.sh PATH/TO/dev.sh
set -uo pipefail
source_script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
checks=0

# A copy of dev.sh in a tree of its own, with the runtime's helper library "unpacked".
root=$work/root
mkdir -p "$root/build/native" "$root/build/release" "$root/samples" "$work/bin"
cp "$source_script" "$root/dev.sh"
touch "$root/build/native/libmono-native.so.0" "$root/samples/remotes.txt"
echo 1 >"$root/build/native/libmono-native.version"
calls=$work/calls

# Every package is installed, of version 1.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
case "$*" in *Version*) printf 1 ;; *) printf 'install ok installed' ;; esac
STUB
cat >"$work/bin/dpkg" <<'STUB'
#!/usr/bin/env bash
echo i386
STUB
# cmake: a configure says nothing of note; a build prints ninja's three steps.
cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake $*" >>"$CALLS"
case "$*" in *--build*) printf '[1/3] one\n[2/3] two\n[3/3] three\n' ;; *) echo "-- Configuring done" ;; esac
STUB
# ctest: the fuzz preset holds three fuzzers; a selection brings in its fixtures' set-ups, as
# ctest does. -R and -E take extended regular expressions here.
cat >"$work/bin/ctest" <<'STUB'
#!/usr/bin/env bash
echo "ctest $*" >>"$CALLS"
list=0 include="" exclude="" fuzz=0
while [ $# -gt 0 ]; do
    case "$1" in
        -N) list=1 ;;
        --preset) shift; [ "$1" = fuzz ] && fuzz=1 ;;
        -R) shift; include=$1 ;;
        -E) shift; exclude=$1 ;;
    esac
    shift
done
[ "$list" = 1 ] && [ "$fuzz" = 1 ] || exit 0
echo "Test project /somewhere/build/fuzz"
n=0
for fuzzer in nand_path tpl serialized_file; do
    name=fuzz_$fuzzer
    [ -z "$include" ] || echo "$name" | grep -Eq -- "$include" || continue
    [ -z "$exclude" ] || ! echo "$name" | grep -Eq -- "$exclude" || continue
    for t in "$name" "corpus_$fuzzer" $([ "$fuzzer" = serialized_file ] && echo "seeds_$fuzzer"); do
        n=$((n + 1))
        echo "  Test #$n: $t"
    done
done
echo
echo "Total Tests: $n"
STUB
# The player: --check passes; a run says where it is.
cat >"$root/build/release/run-i386" <<'STUB'
#!/usr/bin/env bash
echo "player $*" >>"$CALLS"
echo "player line" >&2
STUB
chmod +x "$work/bin/"* "$root/build/release/run-i386"
export CALLS=$calls

run_dev() {
    : >"$calls"
    (cd "$work" && PATH="$work/bin:$PATH" CI= KELVO_PRESET= bash "$root/dev.sh" "$@" >"$work/out" 2>"$work/err")
}
check() {
    checks=$((checks + 1))
    if ! eval "$2"; then
        failures=$((failures + 1))
        echo "FAILED: $1" >&2
        echo "--- calls:" >&2; cat "$calls" >&2
        echo "--- stdout:" >&2; cat "$work/out" >&2
        echo "--- stderr:" >&2; cat "$work/err" >&2
    fi
}
has() { grep -qxF -- "$1" "$2"; }
lacks() { ! grep -q -- "$1" "$2"; }

# A filter that selects one fuzzer builds and runs it alone, then the dev tests with it.
run_dev test -R nand -j4
check "-R nand builds only the nand fuzzer" 'has "cmake --build --preset fuzz --target kelvo_managed fuzz_nand_path" "$calls"'
check "-R nand runs the fuzz stage with the filter" 'has "ctest --preset fuzz -R nand -j4" "$calls"'
check "-R nand runs the dev tests with the filter" 'has "ctest --preset dev -R nand -j4" "$calls"'
check "-R nand names no other fuzzer" 'lacks "fuzz_tpl\|serialized" "$calls"'

# A fuzzer's seed writer comes with it.
run_dev test -R serialized
check "a fuzzer's seed writer is built with it" \
    'has "cmake --build --preset fuzz --target kelvo_managed fuzz_serialized_file fuzz_serialized_file_seeds" "$calls"'

# A filter no fuzz test matches skips the stage: nothing of it is built or run.
run_dev test -R no_such_test
check "an unmatched filter builds no fuzz target" 'lacks "build --preset fuzz" "$calls"'
check "an unmatched filter runs no fuzz test" '! grep -v -- " -N " "$calls" | grep -q "ctest --preset fuzz"'
check "an unmatched filter says the stage is skipped" \
    'has "dev.sh: no fuzz test matches the ctest options; the fuzz stage is skipped" "$work/err"'
check "an unmatched filter still runs the dev tests" 'has "ctest --preset dev -R no_such_test" "$calls"'

# No options: every fuzz target is built and every fuzz test run.
run_dev test
check "no options build the whole fuzz preset" 'has "cmake --build --preset fuzz" "$calls"'
check "no options run every fuzz test" 'has "ctest --preset fuzz" "$calls"'

# run: nothing on standard output; the build's progress rewritten on one line of standard
# error; the given outputs named as given.
run_dev run --frames-out my/frames --audio-out=my/sound.wav
check "run prints nothing of its own on standard output" '[ ! -s "$work/out" ]'
check "run shows the build's steps on one line" \
    'grep -q "^dev.sh: building the player and the sample game (release preset; -v shows the build).*"$'"'"'\r'"'"'"dev.sh: building the player and the sample game (release preset; -v shows the build): 3 of 3 steps$" "$work/err"'
check "run names the given frames folder" 'has "dev.sh: the frames go to my/frames" "$work/err"'
check "run names the given sound file" 'has "dev.sh: the sound goes to my/sound.wav" "$work/err"'
check "run keeps the build's own output to itself" 'lacks "Configuring\|one\$" "$work/err"'
check "run starts the player with the given outputs" \
    'grep -q "^player .*--frames 300 .*--frames-out my/frames --audio-out=my/sound.wav$" "$calls"'

# An input file that is a pipe would be read up by the check: refused with one line.
run_dev run --input <(printf '0s 0 connect\n')
check "run refuses a pipe as the input file" \
    '[ "$(wc -l <"$work/err")" = 2 ] && grep -q "^dev.sh: the input file '"'"'/dev/fd/[0-9]*'"'"' is no plain file (a pipe, say)" "$work/err"'
check "run starts no player for a pipe" 'lacks "^player" "$calls"'

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" = 0 ]
