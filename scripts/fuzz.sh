#!/usr/bin/env bash
# Builds the libFuzzer targets under ASan+UBSan in build/fuzz and runs them,
# all at once.
#   scripts/fuzz.sh short            a few seconds each, from the corpus in fuzz/corpus
#   scripts/fuzz.sh long [seconds]   each until 10 million executions or the time
#                                    (default an hour), whichever comes first; the
#                                    corpus it grows stays in build/fuzz/corpus-long
# A finding stops its target and leaves the input in build/fuzz/artifacts/<target>/;
# once fixed, copy it into fuzz/corpus/<target>/ so that every short run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-short}
case "$mode" in
  short) seconds=${FUZZ_SECONDS:-5}; runs=-1 ;;
  long) seconds=${2:-3600}; runs=10000000 ;;
  *) echo "usage: $0 short | long [seconds]" >&2; exit 2 ;;
esac
targets=(parse_line_posix parse_line_windows line_reader command_line log_format)

# libFuzzer's runtime comes with clang's compiler-rt package.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  . scripts/install-missing.sh
  install_packages libclang-rt-14-dev
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The line reader's runs are the slow ones (each reads up to 64 KiB and
# allocates a 1 MiB block of lines), so a long run gives it the spare cores.
spare=$(( $(nproc) - ${#targets[@]} ))

pids=()
for target in "${targets[@]}"; do
  extra=()
  if [ "$mode" = long ] && [ "$target" = line_reader ] && [ "$spare" -ge 2 ]; then
    extra=(-fork="$spare")
  fi
  if [ "$mode" = long ]; then
    work=build/fuzz/corpus-long/$target
  else
    # A fresh directory for what a short run finds, so fuzz/corpus stays as written.
    work=build/fuzz/corpus-short/$target
    rm -rf "$work"
  fi
  mkdir -p "$work" "build/fuzz/artifacts/$target"
  "build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -runs="$runs" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$target/" ${extra[@]+"${extra[@]}"} \
    "$work" "fuzz/corpus/$target" >"build/fuzz/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "build/fuzz/$target.log")
    # A forked run reports its running total instead.
    [ -n "$executions" ] || executions=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "build/fuzz/$target.log" | tail -1)
    echo "fuzz $target: ${executions:-?} executions, nothing found"
  else
    failed=1
    echo "fuzz $target: FOUND A FAULT; input in build/fuzz/artifacts/$target/, log in build/fuzz/$target.log"
    grep -E 'ERROR|property failed|runtime error|SUMMARY' "build/fuzz/$target.log" | head -5
  fi
done
exit $failed
