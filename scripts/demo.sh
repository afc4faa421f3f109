#!/usr/bin/env bash
# Installs what is missing, builds both programs and runs them on the bundled examples.
# The output files land in out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# The configuration of scripts/test.sh, so that neither rebuilds everything after the other.
source scripts/configure.sh
configure_build
cmake --build build -j "$(nproc)" --target mirelo dovrin
mkdir -p out
echo "== mirelo: TT schedule of examples/tt-small.txt (console in out/tt-small.console)"
./build/mirelo/mirelo -o out/tt-small examples/tt-small.txt >out/tt-small.console 2>out/tt-small.trace
cat out/tt-small.off
echo "== dovrin: RC analysis of examples/rc-small (console in out/rc-small.console)"
./build/dovrin/dovrin -u -o out/rc-small examples/rc-small.topology examples/rc-small.messages \
  >out/rc-small.console 2>out/rc-small.trace
cat out/rc-small.rlt
echo "== done: see out/"
