#!/usr/bin/env bash
# Sets up, builds and starts ZORA. With --demo, starts it beside a simulated instrument.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset dev >/dev/null
target=zora program=build/dev/zora
if [ "${1:-}" = "--demo" ]; then target=zora-demo program=build/dev/tools/demo/zora-demo; shift; fi
cmake --build --preset dev --target "$target"
exec "$program" "$@"
