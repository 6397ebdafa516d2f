#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test leg:
#   1. x86_64 release          2. x86_64 ASan+UBSan
#   3. x86_64 TSan (threaded tests)   4. AArch64 cross build under qemu-user
#   5. libFuzzer targets, a bounded run each (scripts/fuzz.sh)
# Usage: scripts/test.sh [leg...]   (legs: release asan tsan aarch64 fuzz; default all)
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/install-deps.sh || { echo "LEG install: FAIL"; exit 1; }

JOBS=${JOBS:-$(nproc)}
LEGS=("$@")
[ ${#LEGS[@]} -eq 0 ] && LEGS=(release asan tsan aarch64 fuzz)

LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/lumivane-ccache}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
  # Relative paths in the cache keys, so another checkout reuses the cache.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

export EGL_PLATFORM=surfaceless
declare -A RESULT
overall=0

run_leg() {
  local leg=$1; shift
  if [ "$leg" = fuzz ]; then
    local start=$SECONDS
    if JOBS=$JOBS bash scripts/fuzz.sh; then
      RESULT[$leg]="PASS ($((SECONDS - start)) s)"
    else
      RESULT[$leg]="FAIL ($((SECONDS - start)) s)"; overall=1
    fi
    return
  fi
  local dir=$ROOT/build/$leg
  local start=$SECONDS
  local ctest_args=()
  local cmake_args=(-G Ninja -S "$ROOT" -B "$dir" "${LAUNCHER[@]}")
  case $leg in
    release) cmake_args+=(-DCMAKE_BUILD_TYPE=Release -DLUMIVANE_BUILD_BENCH=ON) ;;
    asan)    cmake_args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVANE_SANITIZE=address -DLUMIVANE_BUILD_TOOLS=OFF) ;;
    tsan)    cmake_args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVANE_SANITIZE=thread -DLUMIVANE_BUILD_TOOLS=OFF -DLUMIVANE_TEST_LABEL=threads)
             ctest_args+=(-L threads) ;;
    aarch64) cmake_args+=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$ROOT/cmake/aarch64-linux-gnu.cmake -DLUMIVANE_BUILD_TOOLS=OFF) ;;
  esac
  echo "=== leg $leg: configure"
  if ! cmake "${cmake_args[@]}" > "$ROOT/build/$leg.configure.log" 2>&1; then
    tail -50 "$ROOT/build/$leg.configure.log"
    RESULT[$leg]="FAIL (configure)"; overall=1; return
  fi
  echo "=== leg $leg: build"
  if ! cmake --build "$dir" -j "$JOBS" > "$ROOT/build/$leg.build.log" 2>&1; then
    grep -E "error|Error" "$ROOT/build/$leg.build.log" | head -60
    RESULT[$leg]="FAIL (build)"; overall=1; return
  fi
  echo "=== leg $leg: test"
  local log=$ROOT/build/$leg.ctest.log
  ( cd "$dir" && ctest --output-on-failure -j "$JOBS" "${ctest_args[@]}" ) > "$log" 2>&1
  local rc=$?
  grep -E "tests passed|tests failed|Failed|\*\*\*|Timeout" "$log" | tail -40
  local summary
  summary=$(grep -E "tests passed" "$log" | tail -1)
  if [ $rc -ne 0 ]; then
    RESULT[$leg]="FAIL: $summary ($((SECONDS - start)) s)"; overall=1
  else
    RESULT[$leg]="PASS: $summary ($((SECONDS - start)) s)"
  fi
}

mkdir -p build
for leg in "${LEGS[@]}"; do
  run_leg "$leg"
done

echo
echo "=== summary"
for leg in "${LEGS[@]}"; do
  echo "LEG $leg: ${RESULT[$leg]}"
done
exit $overall
