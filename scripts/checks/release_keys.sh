#!/usr/bin/env bash
# No release public key in the shipped settings may have its private half in the repository.
set -euo pipefail
cd "$(dirname "$0")/../.."
node scripts/checks/release_keys.mjs
