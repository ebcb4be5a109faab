#!/usr/bin/env bash
# Sets up, builds and starts ZORA. With --demo, starts it beside a simulated instrument.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset dev >/dev/null
target=zora program=build/dev/zora
if [ "${1:-}" = "--demo" ]; then target=zora-demo program=build/dev/tools/demo/zora-demo; shift; fi
cmake --build --preset dev --target "$target"
# A desktop program needs a screen. Where there is none (a server, a remote shell), it starts on
# a virtual one and says so, instead of ending at the toolkit's abort.
if [ "$(uname -s)" = Linux ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no screen here (DISPLAY and WAYLAND_DISPLAY are unset): starting on a virtual X screen" \
       "(xvfb-run); start it from a desktop session to see its windows." >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$@"
fi
exec "$program" "$@"
