#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for a bounded time
# from its seed corpus. A crash, leak or sanitizer report fails the run.
# Usage: scripts/fuzz.sh [seconds per target, default 45]
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SECONDS_PER_TARGET=${1:-${FUZZ_SECONDS:-45}}
JOBS=${JOBS:-$(nproc)}
DIR=$ROOT/build/fuzz

LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/lumivane-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

mkdir -p "$ROOT/build"
if ! cmake -G Ninja -S "$ROOT" -B "$DIR" "${LAUNCHER[@]}" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMIVANE_BUILD_FUZZ=ON -DLUMIVANE_BUILD_TESTS=OFF -DLUMIVANE_BUILD_TOOLS=OFF \
    > "$ROOT/build/fuzz.configure.log" 2>&1; then
  tail -40 "$ROOT/build/fuzz.configure.log"; exit 1
fi
if ! cmake --build "$DIR" --target fuzzers -j "$JOBS" > "$ROOT/build/fuzz.build.log" 2>&1; then
  grep -E "error|Error" "$ROOT/build/fuzz.build.log" | head -40; exit 1
fi

status=0
ran=0
while read -r name corpus; do
  [ -z "$name" ] && continue
  work=$DIR/corpus-work/$name
  rm -rf "$work"; mkdir -p "$work"
  # Seeds are read-only input; new finds go to a scratch folder.
  echo "=== fuzz $name (${SECONDS_PER_TARGET} s)"
  if ( cd "$DIR" && "$DIR/out/$name" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=0 "$work" "$corpus" ) > "$DIR/$name.log" 2>&1; then
    grep -E "^Done|DONE" "$DIR/$name.log" | tail -1
  else
    tail -60 "$DIR/$name.log"; status=1
  fi
  ran=$((ran + 1))
done < "$DIR/fuzzers.list"
echo "fuzz: $ran target(s), status $status"
exit $status
