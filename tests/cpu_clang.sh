#!/usr/bin/env bash
# The CPU tests (tests/unit/cpu) built with Clang at -O2 and run, each test in a process of its
# own as ctest runs the ones of the project's own build. The core has code that only Clang on
# x86-64 compiles (KEEPS_REGISTERS in cpu/M6502.cpp), and the project's build is GCC's.
#
#   tests/cpu_clang.sh CLANG++ SOURCE_DIR BUILD_DIR
set -euo pipefail
cxx=$1 src=$2 build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cxx" -std=c++17 -O2 -DNDEBUG -Wall -Wextra -I"$src/cpu" \
    -DKESTRIX_BUILD_DIR="\"$build\"" -DKESTRIX_SOURCE_DIR="\"$src\"" \
    "$src/cpu/M6502.cpp" "$src"/tests/unit/cpu/*.cpp -lgtest -lgtest_main -lpthread \
    -o "$work/test_cpu"

# --gtest_list_tests names each suite on a line of its own, then its tests indented by two
# spaces; a parameterised suite or test has a comment after its name.
names=()
suite=""
while IFS= read -r line; do
    case "$line" in
    "  "*) name=${line#  }; names+=("$suite${name%% *}") ;;
    *) suite=${line%% *} ;;
    esac
done < <("$work/test_cpu" --gtest_list_tests)
[ ${#names[@]} -gt 0 ] || { echo "cpu_clang: no test listed" >&2; exit 1; }

failed=0
for t in "${names[@]}"; do
    if ! "$work/test_cpu" --gtest_filter="$t" >"$work/out" 2>&1; then
        cat "$work/out"
        failed=$((failed + 1))
    fi
done
[ "$failed" -eq 0 ] || { echo "cpu_clang: $failed of the CPU tests failed under Clang" >&2; exit 1; }
