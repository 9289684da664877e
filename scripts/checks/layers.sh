#!/usr/bin/env bash
# Fails when a file under src/ includes a header from a layer above its own.
# The layers, from the bottom up, and what each may include (besides itself).
# README.md's layout table says the same; change both together.
#
#   layer      may include
layers='
    core
    report     core
    inventory  report core
    sensors    report core
    fleet      core
    collect    inventory sensors fleet report core
    api        collect inventory sensors fleet report core
    ui         api collect inventory sensors fleet report core
    app        ui api collect inventory sensors fleet report core
'
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
src=${1:-$root/src}

declare -A allowed=() below=()
while read -r layer deps; do
  [ -n "$layer" ] || continue
  allowed[$layer]=" $layer $deps "
  below[$layer]=${deps:-nothing}
done <<<"$layers"

bad=0
# A folder of src/ without a row would escape the check.
for dir in "$src"/*/; do
  name=$(basename "$dir")
  if [ -z "${allowed[$name]+set}" ]; then
    echo "layers: src/$name has no row in the layer table of scripts/checks/layers.sh" >&2
    bad=1
  fi
done

# Every include whose first path part names a layer: "layer/..." or <layer/...>.
while IFS=: read -r file line text; do
  rel=${file#"$src"/}
  from=${rel%%/*}
  target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^/">]+)\/.*/\1/' <<<"$text")
  [ -n "${allowed[$target]+set}" ] || continue  # not one of ours (nlohmann/, boost/ ...)
  [ -n "${allowed[$from]+set}" ] || continue     # reported above
  if [[ "${allowed[$from]}" != *" $target "* ]]; then
    inc=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*//' <<<"$text")
    echo "layers: src/$rel:$line: $from includes $inc, which is not below it (it may include: ${below[$from]})" >&2
    bad=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^/">]+/' "$src" \
           --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' --include='*.inc' |
         sort -t: -k1,1 -k2,2n)

[ $bad -eq 0 ] || exit 1
echo "layers: every include points down"
