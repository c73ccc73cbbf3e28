#!/usr/bin/env bash
# Fails when a source file of src/ includes a header of a module it may not use. Dependencies point down:
# the language module and util at the bottom, the engine modules in the middle, the GUI (src/ui) and the
# program (src/app) on top. The table below is the allowed dependency list of each module; a new module
# folder must be added to it before its files pass.
#
# A module is a folder of src/, except where one folder holds two libraries: src/project (the saved model,
# and the storage around it), src/render (the compositor core, and the overlays) and src/media/player (the
# preview player, a library of its own above the media engine).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

engine="i18n util project/model project media media/player audio motion render/core render export"
declare -A allowed=(
  [i18n]=""
  [util]="i18n"
  [project/model]="util i18n"
  [project]="project/model util i18n"
  [media]="project project/model util i18n"
  [media/player]="media project project/model util i18n"
  [audio]="media project project/model util i18n"
  [motion]="project/model util i18n"
  [render/core]="motion project/model util i18n"
  [render]="render/core motion project/model util i18n"
  [export]="audio media motion render render/core project project/model util i18n"
  [capture]="audio media motion project project/model util i18n"
  [ui]="$engine capture"
  [app]="$engine capture ui"
)

# The module of a path below src/ ("project/model.hpp", "media/player/player.hpp"...).
module_of() {
  local path="$1"
  case "$path" in
    media/player/*) echo "media/player" ;;
    project/model.* | project/model_ops.* | project/json.* | project/json_map.* | project/json_model.* | \
      project/look.* | project/caption_style.*)
      echo "project/model" ;;
    render/gl_context.* | render/shader.* | render/shader_embed.* | render/compositor.* | \
      render/frame_uniforms.*)
      echo "render/core" ;;
    */*) echo "${path%%/*}" ;;
    *) echo "" ;;
  esac
}

failures=0
while IFS= read -r -d '' file; do
  rel="${file#src/}"
  from="$(module_of "$rel")"
  if [[ -z "$from" ]]; then
    continue
  fi
  if [[ ! -v "allowed[$from]" ]]; then
    echo "$file: module '$from' is not in the table of tests/check-layers.sh" >&2
    failures=$((failures + 1))
    continue
  fi
  # Only our own headers are quoted includes with a folder part.
  while IFS= read -r line; do
    header="$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"$line")"
    [[ "$header" == */* ]] || continue
    to="$(module_of "$header")"
    [[ "$to" == "$from" ]] && continue
    if [[ " ${allowed[$from]} " != *" $to "* ]]; then
      echo "$file: includes \"$header\" ($from may not use $to)" >&2
      failures=$((failures + 1))
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" || true)
done < <(find src -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.cpp.in' \) -print0 | sort -z)

if ((failures > 0)); then
  echo "$failures include(s) point to a module that may not be used (see tests/check-layers.sh)" >&2
  exit 1
fi
echo "module layers: every include points down"
