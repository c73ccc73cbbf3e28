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
  [platform]="util i18n"
  [capture]="platform audio media motion project project/model util i18n"
  [updater]="project project/model util i18n"
  [captions]="audio media project project/model util i18n"
  [ui]="$engine platform capture updater captions"
  [app]="$engine platform capture updater captions ui"
)

# Sets `module` to the module of a path below src/ ("project/model.hpp", "media/player/player.hpp"...).
module_of() {
  case "$1" in
    media/player/*) module="media/player" ;;
    project/model.* | project/model_ops.* | project/json.* | project/json_map.* | project/json_model.* | \
      project/look.* | project/caption_style.*)
      module="project/model" ;;
    render/gl_context.* | render/shader.* | render/shader_embed.* | render/compositor.* | \
      render/frame_uniforms.*)
      module="render/core" ;;
    */*) module="${1%%/*}" ;;
    *) module="" ;;
  esac
}

include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)"'
failures=0
while IFS= read -r -d '' file; do
  module_of "${file#src/}"
  from="$module"
  [[ -n "$from" ]] || continue
  if [[ ! -v "allowed[$from]" ]]; then
    echo "$file: module '$from' is not in the table of tests/check-layers.sh" >&2
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r line; do
    [[ "$line" =~ $include_re ]] || continue
    header="${BASH_REMATCH[1]}"
    # Only our own headers are quoted includes with a folder part.
    [[ "$header" == */* ]] || continue
    module_of "$header"
    [[ "$module" == "$from" ]] && continue
    if [[ " ${allowed[$from]} " != *" $module "* ]]; then
      echo "$file: includes \"$header\" ($from may not use $module)" >&2
      failures=$((failures + 1))
    fi
  done <"$file"
done < <(find src -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.cpp.in' \) -print0 | sort -z)

if ((failures > 0)); then
  echo "$failures include(s) point to a module that may not be used (see tests/check-layers.sh)" >&2
  exit 1
fi
echo "module layers: every include points down"
