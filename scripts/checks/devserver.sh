#!/usr/bin/env bash
# Tests of the development fleet server (Node's built-in test runner).
set -euo pipefail
cd "$(dirname "$0")/../.."
node --test tests/devserver/
