#!/usr/bin/env bash
# Runs the fuzz targets built by the RELAY_FUZZ option.
#
#   fuzz/run.sh [-j JOBS] [-b BUILD] [-w WORK] [-t TIMEOUT] SECONDS [TARGET...]
#
# Every target (or the ones named, e.g. xls_sheet) first replays its regression folder, then
# fuzzes for SECONDS, starting from its seed corpus and what earlier runs found in
# WORK/<target>/corpus. JOBS targets run at once (default 2). New inputs, crash reproducers and
# the log land in WORK (default BUILD/fuzz-work); the tracked corpus is only read. Exits non-zero
# when a target failed, with the reproducer's path in its log. One input taking longer than
# TIMEOUT seconds (default 60: a loaded or niced machine is slow) counts as a failure.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
jobs=2
timeout=60
build="$here/../build/fuzz"
work=""
while getopts "j:b:w:t:" opt; do
    case $opt in
    j) jobs=$OPTARG ;;
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    t) timeout=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
seconds=${1:?usage: fuzz/run.sh [-j JOBS] [-b BUILD] [-w WORK] [-t TIMEOUT] SECONDS [TARGET...]}
shift
work=${work:-$build/fuzz-work}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for exe in "$build"/fuzzers/fuzz_*; do
        targets+=("$(basename "$exe" | sed 's/^fuzz_//')")
    done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build/fuzzers" >&2; exit 2; }

# Leaks are reported, except those inside libfreexl (see lsan.supp).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$here/../tests/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen

run_one() {
    local name=$1 exe="$build/fuzzers/fuzz_$1" dir="$work/$1"
    mkdir -p "$dir/corpus" "$dir/crashes"
    local log="$dir/log.txt"
    : >"$log"
    local regress=("$here/regress/$name"/*)
    if [ -e "${regress[0]}" ]; then
        if ! "$exe" -runs=0 "${regress[@]}" >>"$log" 2>&1; then
            echo "FAIL $name: a regression input fails again (log: $log)"
            return 1
        fi
    fi
    local dict=() dirs=("$dir/corpus")
    [ -f "$here/dict/$name.dict" ] && dict=(-dict="$here/dict/$name.dict")
    # Folders git does not keep when empty are left out: libFuzzer refuses a missing one.
    for d in "$here/corpus/$name" "$here/regress/$name"; do
        [ -d "$d" ] && dirs+=("$d")
    done
    if "$exe" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/crashes/" "${dict[@]}" \
        "${dirs[@]}" >>"$log" 2>&1; then
        local runs cov
        runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')
        cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
        echo "ok   $name: ${runs:-?} runs, ${cov:-no coverage line}, ${seconds}s"
    else
        echo "FAIL $name: see $log and $dir/crashes"
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -3
        return 1
    fi
}

status=0
running=0
results="$work/results.$$"
mkdir -p "$work"
: >"$results"
for t in "${targets[@]}"; do
    ( run_one "$t" >>"$results" 2>&1 || echo "failed" >>"$results.fail" ) &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait
cat "$results"
[ -e "$results.fail" ] && status=1
rm -f "$results" "$results.fail"
exit $status
