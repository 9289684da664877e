#!/usr/bin/env bash
# Checks the embedded PowerShell scripts for syntax errors with the
# tree-sitter PowerShell grammar (installed by scripts/setup.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
modules="$root/build/npm/node_modules"
if [ ! -f "$modules/tree-sitter-powershell/tree-sitter-powershell.wasm" ]; then
  echo "ps_syntax: tree-sitter-powershell is not installed (run scripts/setup.sh)" >&2
  exit 1
fi
mapfile -t scripts < <(find "$root/src" -name '*.ps1' | sort)
[ ${#scripts[@]} -gt 0 ] || { echo "ps_syntax: no scripts found"; exit 0; }
node --liftoff-only "$root/scripts/checks/ps_syntax.mjs" "$modules" "${scripts[@]}"
