#!/usr/bin/env bash
# Installs what the tests need, builds everything with warnings as errors,
# runs every test (under a private Xvfb when there is no display), then the
# unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and
# each fuzz target for a short bounded time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
jobs=$(nproc)
status=0

xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if kill -0 "$xvfb_pid" 2>/dev/null; then export DISPLAY=":$n"; break; fi
    xvfb_pid=
  done
fi
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}

echo "== build (warnings are errors)"
"$here/scripts/build.sh" "$here/build" -DKV_WERROR=ON
echo "== tests"
(cd "$here/build" && ctest --output-on-failure -j"$jobs") || status=1

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
"$here/scripts/build.sh" "$here/build-asan" -DKV_WERROR=ON -DKV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd "$here/build-asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  LSAN_OPTIONS=suppressions="$here/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs" -L unit) || status=1

echo "== audio thread tests under ThreadSanitizer"
cmake -S "$here" -B "$here/build-tsan" -DKV_WERROR=ON -DKV_TSAN=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$here/build-tsan" -j"$jobs" --target test_platform_audio_waveout test_platform_audio_dsound \
  test_platform_audio_mixer test_shell_recording
for t in test_platform_audio_waveout test_platform_audio_dsound test_platform_audio_mixer test_shell_recording; do
  TSAN_OPTIONS=halt_on_error=1 "$here/build-tsan/tests/$t" --gtest_brief=1 || status=1
done

if command -v clang++ >/dev/null; then
  echo "== fuzz targets (short runs)"
  CC=clang CXX=clang++ "$here/scripts/build.sh" "$here/build-fuzz" -DKV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
  # The targets run side by side; each is bounded in time and memory.
  pids=()
  names=()
  for f in "$here"/build-fuzz/tests/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="$here/build-fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds="$here/tests/fuzz/seeds/$name"
    [ -d "$seeds" ] || seeds=
    "$f" -max_total_time="${KV_FUZZ_SECONDS:-20}" -rss_limit_mb=1536 -timeout=10 \
      "$corpus" $seeds >"$corpus.log" 2>&1 &
    pids+=($!)
    names+=("$name")
  done
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "${names[$i]}: ok"
    else
      echo "${names[$i]}: FAILED"; tail -n 40 "$here/build-fuzz/corpus/${names[$i]}.log"; status=1
    fi
  done
fi
[ $status -eq 0 ] && echo "all test stages passed" || echo "a test stage FAILED"
exit $status
