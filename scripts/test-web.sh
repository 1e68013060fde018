#!/usr/bin/env bash
# The front end's tests: its lint and formatting check and unit tests, then the browser
# suite against the test host, then the window suite under a virtual display. Uses the dev
# build that scripts/test.sh has just made (another with VORLIK_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$PWD/${VORLIK_BUILD_DIR:-build/dev}"

# The suites make a home and a database per test; they all go with the run.
TMPDIR="$(mktemp -d)"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

(cd web && npm run --silent lint && npx vitest run)

mkdir -p "$build/e2e"
VORLIK_TESTHOST="$build/tools/vorlik-testhost" VORLIK_E2E_OUT="$build/e2e" \
  node --test --test-concurrency=1 --test-timeout=180000 tests/e2e/browser/

# Reports, never fails: the sidebar with 10,000 threads, a 1 MiB streamed reply, a thread of
# 5,000 messages, a run's stream beside curl and a diff of 5,000 lines, in the suite's output.
VORLIK_TESTHOST="$build/tools/vorlik-testhost" node bench/web/sidebar_bench.mjs
VORLIK_TESTHOST="$build/tools/vorlik-testhost" node bench/web/conversation_bench.mjs
VORLIK_TESTHOST="$build/tools/vorlik-testhost" node bench/web/run_stream_bench.mjs
VORLIK_TESTHOST="$build/tools/vorlik-testhost" node bench/web/diff_bench.mjs

# Reports, never fails: the real window with 10,000 threads, under a virtual display: its start
# beside WebKit's MiniBrowser, its process tree's memory, then its CPU over a minute at rest
# beside MiniBrowser.
VORLIK_TESTHOST="$build/tools/vorlik-testhost" VORLIK_BINARY="$build/src/vorlik" \
  xvfb-run -a -s "-screen 0 1600x1000x24" node bench/web/window_start_bench.mjs
VORLIK_TESTHOST="$build/tools/vorlik-testhost" VORLIK_BINARY="$build/src/vorlik" \
  xvfb-run -a -s "-screen 0 1600x1000x24" node bench/web/window_memory_bench.mjs
VORLIK_TESTHOST="$build/tools/vorlik-testhost" VORLIK_BINARY="$build/src/vorlik" \
  xvfb-run -a -s "-screen 0 1600x1000x24" node bench/web/window_rest_bench.mjs

# Reports, never fails: the sidebar, Ctrl+B, a drag of its edge, opening a thread and a streamed
# reply with four cores kept busy by the benchmark itself, in Chromium and in the real window.
VORLIK_TESTHOST="$build/tools/vorlik-testhost" VORLIK_BINARY="$build/src/vorlik" \
  xvfb-run -a -s "-screen 0 1600x1000x24" timeout 300 node bench/web/busy_machine_bench.mjs

VORLIK_BINARY="$build/src/vorlik" VORLIK_SAMPLER="$build/tools/vorlik-screen-sampler" \
  VORLIK_E2E_OUT="$build/e2e" \
  xvfb-run -a -s "-screen 0 1600x1000x24" \
  node --test --test-concurrency=1 --test-timeout=180000 tests/e2e/webdriver/
