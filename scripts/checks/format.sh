#!/usr/bin/env bash
# Checks the C++ files changed on this branch with clang-format and the
# project's .clang-format. Changed means: against FV_FORMAT_BASE when set,
# else the merge base with main, else the previous commit; uncommitted and
# new files count too.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
format=clang-format-14
if [ ! -d .git ] && [ ! -f .git ]; then
  echo "format: not a git checkout, no changes to check"
  exit 0
fi
base=${FV_FORMAT_BASE:-}
if [ -z "$base" ]; then
  if git rev-parse -q --verify main^{commit} >/dev/null &&
     [ "$(git rev-parse HEAD)" != "$(git rev-parse main)" ]; then
    base=$(git merge-base HEAD main)
  elif git rev-parse -q --verify HEAD~1^{commit} >/dev/null; then
    base=HEAD~1
  else
    echo "format: a single commit, nothing to compare with"
    exit 0
  fi
fi
mapfile -t files < <({
  git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h' '*.hpp' '*.cc'
  git ls-files --others --exclude-standard -- '*.cpp' '*.h' '*.hpp' '*.cc'
} | sort -u)
if [ ${#files[@]} -eq 0 ]; then
  echo "format: no C++ files changed since $(git rev-parse --short "$base")"
  exit 0
fi
if ! "$format" --style=file --dry-run --Werror "${files[@]}"; then
  echo "format: run $format -i on the files above" >&2
  exit 1
fi
echo "format: ${#files[@]} changed C++ files are formatted"
