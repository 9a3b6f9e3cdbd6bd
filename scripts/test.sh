#!/usr/bin/env bash
# Builds everything and runs every test: the main build with ctest (the window tests, label gui, on
# private Xvfb desktops included), the engine, client-core and server tests under ThreadSanitizer,
# a clang build of the libraries (its thread-safety analysis fails on a lock annotation broken) and
# a short smoke run of each fuzz target under ASan+UBSan.
# Usage: scripts/test.sh [--quick]   (--quick: main build and ctest only)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
export CCACHE_DIR=${CCACHE_DIR:-$ROOT/.cache/ccache}
export QT_QPA_PLATFORM=offscreen

step() { printf '\n==> %s\n' "$*"; }

step "layer check of the includes in src/"
python3 scripts/check-layers.py

step "format check"
scripts/check-format.sh

step "main build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"

step "tests"
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600

[[ ${1:-} == --quick ]] && exit 0

step "ThreadSanitizer build of the engine, client-core and server tests"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZPROV_SANITIZE=thread \
  -DZPROV_BUILD_GUI=OFF -DZPROV_BUILD_BENCH=OFF >/dev/null
tsan_targets=()
for t in test_platform test_foundation test_net test_ports test_session test_server test_filetransfer test_chat \
  test_model test_clientserver; do
  [[ -d tests/${t#test_} ]] && tsan_targets+=("$t")
done
cmake --build build-tsan -j "$JOBS" --target "${tsan_targets[@]}" zprov-templates
for t in "${tsan_targets[@]}"; do
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./build-tsan/bin/$t --gtest_brief=1
done

step "clang build of the libraries (thread-safety analysis, -Werror=thread-safety)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZPROV_BUILD_FUZZ=ON -DZPROV_SANITIZE=address,undefined -DZPROV_BUILD_GUI=OFF \
  -DZPROV_BUILD_TESTS=OFF -DZPROV_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$JOBS" --target zp_session zpserver zpcli_options

if compgen -G "fuzz/*/CMakeLists.txt" >/dev/null; then
  step "fuzz smoke (${FUZZ_SECONDS}s each, ASan+UBSan)"
  cmake --build build-fuzz -j "$JOBS"
  for f in build-fuzz/bin/fuzz_*; do
    name=$(basename "$f")
    corpus=build-fuzz/corpus/$name
    mkdir -p "$corpus"
    seeds=()
    [[ -d fuzz/seeds/$name ]] && seeds+=("fuzz/seeds/$name")
    echo "-- $name"
    UBSAN_OPTIONS=halt_on_error=1 "$f" -max_total_time="$FUZZ_SECONDS" -print_final_stats=0 \
      "$corpus" "${seeds[@]}" 2>&1 | tail -n 2
  done
fi

step "all tests passed"
