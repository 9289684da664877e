#!/usr/bin/env bash
# Builds the Linux agent and runs it with the given flags. Without a consent
# record it asks on the terminal first; stop it with Ctrl+C.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh >/dev/null
cmake --preset linux >/dev/null
cmake --build --preset linux -j"$(nproc)" --target fenwaite-agent
exec build/linux/src/app/fenwaite-agent "$@"
