# Runs each libFuzzer target for QUORVANE_FUZZ_SECONDS (default 60) from a
# scratch copy of its committed seed corpus, all three at once; any crash,
# sanitizer report, leak or timeout fails the stage.
. "$(dirname "$0")/../lib.sh"
need_packages cmake ninja-build clang-14 libclang-rt-14-dev libssl-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

fuzz_run=build/fuzz/run
rm -rf "$fuzz_run"
fuzz_pids=()
for fuzz_target in md5 mixcode quorvane; do
    mkdir -p "$fuzz_run/$fuzz_target/corpus"
    cp tests/fuzz/corpus/$fuzz_target/* "$fuzz_run/$fuzz_target/corpus/"
    fuzz_max_len=4096
    [ "$fuzz_target" = mixcode ] && fuzz_max_len=16
    build/fuzz/tests/fuzz/quorvane_fuzz_$fuzz_target \
        -max_total_time="${QUORVANE_FUZZ_SECONDS:-60}" -max_len=$fuzz_max_len -timeout=10 \
        -artifact_prefix="$fuzz_run/$fuzz_target/" "$fuzz_run/$fuzz_target/corpus" \
        >"$fuzz_run/$fuzz_target/log" 2>&1 &
    fuzz_pids+=($!)
done
fuzz_failed=0
fuzz_index=0
for fuzz_target in md5 mixcode quorvane; do
    if wait "${fuzz_pids[$fuzz_index]}" && ! ls "$fuzz_run/$fuzz_target"/*-* >/dev/null 2>&1; then
        echo "== fuzz $fuzz_target clean: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$fuzz_run/$fuzz_target/log")"
    else
        echo "== fuzz $fuzz_target FAILED; end of $fuzz_run/$fuzz_target/log:"
        tail -n 60 "$fuzz_run/$fuzz_target/log"
        fuzz_failed=1
    fi
    fuzz_index=$((fuzz_index + 1))
done
[ "$fuzz_failed" -eq 0 ]
