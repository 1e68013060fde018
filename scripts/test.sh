#!/usr/bin/env bash
# Runs every test: native unit and integration tests in the dev build, the unit
# tests again under ASan+UBSan, the core, database, run-engine and command tests under
# ThreadSanitizer, and the front end's tests when it exists.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vorlik-ccache}"
# Paths relative to the checkout, so a fresh clone in another folder still hits the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
jobs=$(nproc)

# The C++ sources keep the layout .clang-format gives them.
git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run --Werror


cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j "$jobs"

# The preset picks the layers by label; every report fails its test.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" ctest --preset tsan -j "$jobs"

if [[ -f web/package.json ]]; then
  bash scripts/test-web.sh
fi
