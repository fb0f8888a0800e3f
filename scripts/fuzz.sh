#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# scripts/fuzz.sh [MINUTES]: fuzzes the whole VST3 state path with libFuzzer for MINUTES (default 10)
# on one core. The VST3 module and the fuzzer are built with clang, AddressSanitizer,
# UndefinedBehaviorSanitizer and coverage in build-fuzz/. The corpus grows in fuzz-corpus/ from run to
# run; crash, leak, timeout and out-of-memory inputs land in build-fuzz/crashes/ and make it exit 1,
# but only at the end: after a finding the fuzzer starts again for the rest of the time.
# OSSICK_FUZZ_ROUND_TRIP=1 also checks that the state saved after each load loads back the same values.
# Not part of scripts/test.sh: a fuzzing run has no fixed end.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

minutes="${1:-10}"
if ! [[ "$minutes" =~ ^[0-9]+$ ]] || ((minutes == 0)); then
    echo "usage: scripts/fuzz.sh [MINUTES]  (a whole number of minutes, default 10)" >&2
    exit 2
fi

fuzz_dir="$repo/build-fuzz"
corpus_dir="$repo/fuzz-corpus"
crash_dir="$fuzz_dir/crashes"
dict="$repo/tests/fuzz/state.dict"
log="$fuzz_dir/fuzz.log"

prepare_sources
step "clang and libFuzzer"
bash "$repo/scripts/install-deps.sh" clang libclang-rt-14-dev libfuzzer-14-dev

# Coverage on everything, so the module that the fuzzer loads guides it too.
configure "$fuzz_dir" \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    -DOSSICK_SANITIZE=address -DOSSICK_BUILD_TESTS=OFF -DOSSICK_BUILD_BENCH=OFF -DOSSICK_BUILD_FUZZER=ON
step "building the VST3 module and the fuzzer under AddressSanitizer"
cmake --build "$fuzz_dir" --target OssickVeltrane_VST3 ossick_state_fuzzer -j "$jobs"

fuzzer="$(find "$fuzz_dir" -type f -name ossick_state_fuzzer -perm -u+x | head -n 1)"
[[ -n "$fuzzer" ]] || {
    echo "no ossick_state_fuzzer in $fuzz_dir" >&2
    exit 1
}

mkdir -p "$corpus_dir" "$crash_dir"
# Only the inputs of this run are reported; older ones stay where they are.
start_marker="$fuzz_dir/.fuzz-run-start"
touch "$start_marker"
: > "$log"

symbolizer="$(command -v llvm-symbolizer-14 || true)"
export ASAN_SYMBOLIZER_PATH="${symbolizer:-}"
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$repo/tests/sanitizers/lsan.supp:print_suppressions=0"

findings_now() {
    find "$crash_dir" -maxdepth 1 -type f -newer "$start_marker" \
        \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort
}

step "fuzzing for $minutes minute(s) on one core; log in $log"
deadline=$((SECONDS + minutes * 60))
fuzz_seconds=0
runs=0
failure=""
while ((SECONDS < deadline)); do
    before="$(findings_now)"
    started=$SECONDS
    runs=$((runs + 1))
    fuzz_rc=0
    # Any input takes milliseconds even under the sanitizers; seconds would freeze a host: a finding.
    "$fuzzer" "$corpus_dir" \
        -dict="$dict" \
        -max_len=65536 \
        -max_total_time=$((deadline - SECONDS)) \
        -timeout=3 \
        -rss_limit_mb=2048 \
        -artifact_prefix="$crash_dir/" \
        -print_final_stats=1 2>&1 | tee -a "$log" || fuzz_rc=$?
    fuzz_seconds=$((fuzz_seconds + SECONDS - started))
    ((fuzz_rc != 0)) || break
    # A finding ends a libFuzzer run: the rest of the time goes on from the same corpus, unless
    # the run left no new input behind (then it would only fail again).
    if [[ "$(findings_now)" == "$before" ]]; then
        failure="the fuzzer stopped with exit code $fuzz_rc and left no new input: see $log"
        break
    fi
    # An input of the corpus that ends a run (named by the same hash) would end the next one too.
    while read -r found; do
        rm -f "$corpus_dir/${found##*-}"
    done < <(comm -13 <(echo "$before") <(findings_now))
    step "a finding ended run $runs; going on for the remaining $((deadline - SECONDS)) s"
done

# A figure of the last status line ("cov: 1234"), or "?".
status_field() {
    grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE "$1: [^ ]+" | head -n 1 | cut -d' ' -f2 || true
}
stat_sum() {
    grep -E "^stat::$1:" "$log" | awk '{ sum += $2 } END { print sum + 0 }'
}

executions="$(stat_sum number_of_executed_units)"
corpus_files="$(find "$corpus_dir" -maxdepth 1 -type f | wc -l)"
corpus_bytes="$(du -sb "$corpus_dir" | cut -f1)"

echo
step "summary"
echo "minutes:        $minutes ($runs libFuzzer run(s), ${fuzz_seconds} s fuzzing)"
echo "executions:     $executions"
echo "exec/s:         $((executions / (fuzz_seconds > 0 ? fuzz_seconds : 1)))"
echo "coverage:       cov $(status_field cov), ft $(status_field ft) (last status line: corp $(status_field corp), exec/s $(status_field exec/s), rss $(status_field rss))"
echo "new units:      $(stat_sum new_units_added)"
echo "corpus:         $corpus_files files, $corpus_bytes bytes in $corpus_dir"

mapfile -t findings < <(findings_now)
if ((${#findings[@]} == 0)); then
    echo "findings:       none"
    if [[ -n "$failure" ]]; then
        echo "$failure" >&2
        exit 1
    fi
    exit 0
fi
[[ -z "$failure" ]] || echo "$failure" >&2

echo "findings:       ${#findings[@]} (reproduce one: $fuzzer FILE)"
for f in "${findings[@]}"; do
    echo "  $f ($(stat -c %s "$f") bytes), first 64:"
    od -A x -t x1z -N 64 "$f" | sed 's/^/    /'
done
exit 1
