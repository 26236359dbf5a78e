#!/usr/bin/env bash
# Configures and builds one of the three build trees; the Makefile and test.sh both use it.
#   scripts/build.sh run  DIR   only what make run starts: the host, the page agent and the bundle
#                               (a tree configured before keeps its tests; a new one has none)
#   scripts/build.sh app  DIR   the host, the page agent, every test and benchmark (RelWithDebInfo)
#   scripts/build.sh asan DIR   unit and integration tests with AddressSanitizer and UBSan (Debug)
#   scripts/build.sh fuzz DIR   the libFuzzer targets (clang)
# JOBS sets the number of parallel compilations (default: the number of processors).
set -euo pipefail

kind=$1
dir=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${JOBS:-$(nproc)}

targets=()
case "$kind" in
  run)
    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
    [ -f "$dir/CMakeCache.txt" ] || options+=(-DPX_BUILD_TESTS=OFF)
    targets=(--target plivox-desktop)
    ;;
  app) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPX_BUILD_TESTS=ON) ;;
  asan) options=(-DCMAKE_BUILD_TYPE=Debug -DPX_SANITIZE=ON -DPX_BUILD_APP=OFF) ;;
  fuzz) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPX_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "build: unknown kind '$kind' (run, app, asan or fuzz)" >&2; exit 2 ;;
esac

# A compiler cache, where there is one, lets a second tree or a clean clone reuse what an earlier
# build compiled. Paths are taken relative to the checkout, so another clone hits the same entries.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  options+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cd "$here"
cmake -S . -B "$dir" -G Ninja "${options[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" "${targets[@]}"
