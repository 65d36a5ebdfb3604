#!/usr/bin/env bash
# Fails when an include line in src/ goes against the layer order, which the libraries also enforce
# at link time (each layer links only the layers below it):
#   platform < core < ui < remote/session < remote/channels < remote/shared < remote/{host,viewer}
#   < remote/workspace < account < portal < app
# remote/host and remote/viewer are siblings: neither includes the other (what both use sits in
# remote/shared, channels, session or ui). remote/session and remote/channels are widget-free: they
# include no Qt Widgets header and nothing from ui/, and core and platform include no Qt Widgets
# header either.
set -euo pipefail
cd "$(dirname "$0")/.."

# Sets rank to the layer of a path relative to src/ ("core/json.h") and folder to its layer's folder;
# both empty when it is in no layer. Folders of one rank are siblings.
rank_of() {
  case "$1" in
    platform/*) rank=0 folder=platform ;;
    core/*) rank=1 folder=core ;;
    ui/*) rank=2 folder=ui ;;
    remote/session/*) rank=3 folder=remote/session ;;
    remote/channels/*) rank=4 folder=remote/channels ;;
    remote/shared/*) rank=5 folder=remote/shared ;;
    remote/host/*) rank=6 folder=remote/host ;;
    remote/viewer/*) rank=6 folder=remote/viewer ;;
    remote/workspace/*) rank=7 folder=remote/workspace ;;
    account/*) rank=8 folder=account ;;
    portal/*) rank=9 folder=portal ;;
    app/*) rank=10 folder=app ;;
    *) rank="" folder="" ;;
  esac
}

qt_headers=$(qtpaths6 --query QT_INSTALL_HEADERS 2>/dev/null || true)
if [ ! -d "$qt_headers/QtWidgets" ]; then
  echo "check-layers: Qt Widgets headers not found (qtpaths6 --query QT_INSTALL_HEADERS)" >&2
  exit 2
fi
# Every header of the Qt Widgets module, by its bare name (QWidget, QApplication, QtWidgets, ...).
declare -A widget_header=()
for header in "$qt_headers"/QtWidgets/*; do
  widget_header[${header##*/}]=1
done
is_widget_header() {
  local name=${1#QtWidgets/}
  [ "$1" != "$name" ] || [ -n "${widget_header[$name]:-}" ]
}

status=0
count=0
while IFS= read -r -d '' file; do
  count=$((count + 1))
  path=${file#src/}
  rank_of "$path"
  own=$rank
  own_folder=$folder
  if [ -z "$own" ]; then
    echo "$file: folder is in no layer (add it to scripts/check-layers.sh and to a library)" >&2
    status=1
    continue
  fi
  widget_free=0
  case "$path" in platform/* | core/* | remote/session/* | remote/channels/*) widget_free=1 ;; esac
  line_number=0
  while IFS= read -r line; do
    line_number=$((line_number + 1))
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]+)[\"\>] ]] || continue
    quote=${BASH_REMATCH[1]}
    target=${BASH_REMATCH[2]}
    if [ "$quote" = "<" ]; then
      if [ "$widget_free" = 1 ] && is_widget_header "$target"; then
        echo "$file:$line_number: widget-free layer includes the widget header <$target>" >&2
        status=1
      fi
      continue
    fi
    # Moc output and other same-folder names carry no layer.
    [[ $target == */* ]] || continue
    rank_of "$target"
    theirs=$rank
    [ -n "$theirs" ] || continue
    if [ "$theirs" -gt "$own" ]; then
      echo "$file:$line_number: includes \"$target\" from a higher layer" >&2
      status=1
    elif [ "$theirs" -eq "$own" ] && [ "$folder" != "$own_folder" ]; then
      echo "$file:$line_number: includes \"$target\" from its sibling $folder" >&2
      status=1
    elif [ "$widget_free" = 1 ] && [[ $target == ui/* ]]; then
      echo "$file:$line_number: $own_folder is widget-free but includes \"$target\"" >&2
      status=1
    fi
  done <"$file"
done < <(find src \( -name '*.cpp' -o -name '*.h' -o -name '*.h.in' \) -print0 | sort -z)

if [ "$status" -eq 0 ]; then
  echo "Layer order kept in $count files"
fi
exit $status
