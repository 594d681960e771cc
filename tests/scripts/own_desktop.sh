#!/usr/bin/env bash
# A desktop of a window test's own: an Xvfb display, a Wine prefix copied from the
# template (wine_template.sh) and a wineserver for that prefix alone. Window tests then
# run side by side: focus, the foreground window, the windows EnumWindows lists, the
# registry and the user's folders are each test's own.
#
# Sourced by run_under_wine.sh: own_desktop_start NAME, then own_desktop_stop.
# Run as a command: own_desktop.sh sweep BUILD_DIR stops what a killed run left behind.
#
# Everything of one desktop lives in BUILD_DIR/test-desktops/NAME.XXXX/: the prefix, the
# display's number and the Xvfb's process id. The folder is removed when the test ends.

own_desktop_root() { printf '%s/test-desktops' "$1"; }

# Copies the template into $1. The program images, most of its 700 MB, are hard links:
# Wine only reads them once a prefix is made. Every other file (the registry, INI files,
# the user's folders) is a copy of its own, as Wine and the tests rewrite those in place.
own_desktop_copy_prefix() {
  local template=$1 prefix=$2
  cp -al "$template" "$prefix"
  find "$prefix" -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.sys' -o -iname '*.drv' \
      -o -iname '*.nls' -o -iname '*.ocx' -o -iname '*.cpl' -o -iname '*.acm' -o -iname '*.ax' \
      -o -iname '*.tlb' -o -iname '*.ds' -o -iname '*.com' -o -iname '*.msstyles' \) -printf '%P\0' |
    while IFS= read -r -d '' file; do
      cp -p --remove-destination "$template/$file" "$prefix/$file"
    done
}

# Starts the display and the server; exports DISPLAY and WINEPREFIX for the test.
own_desktop_start() {
  local name=$1 build=${TOVANEL_BINARY_DIR:?}
  local template="$build/wine-template"
  if [ ! -f "$template/.tovanel-template" ]; then
    echo "own_desktop: no Wine template in $template (the fixture wine_template makes it)" >&2
    return 1
  fi
  mkdir -p "$(own_desktop_root "$build")"
  OWN_DESKTOP_DIR=$(mktemp -d "$(own_desktop_root "$build")/$name.XXXX")

  # Xvfb takes the first free display itself and tells its number once it accepts
  # clients (-displayfd): no two tests can pick the same number.
  local fifo="$OWN_DESKTOP_DIR/displayfd" display=""
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" </dev/null >"$OWN_DESKTOP_DIR/xvfb.log" 2>&1 &
  echo $! > "$OWN_DESKTOP_DIR/xvfb.pid"
  read -r -t 30 display <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$display" ]; then
    echo "own_desktop: Xvfb did not start:" >&2
    cat "$OWN_DESKTOP_DIR/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$display"

  export WINEPREFIX="$OWN_DESKTOP_DIR/prefix"
  own_desktop_copy_prefix "$template" "$WINEPREFIX"
  # A server of this prefix's own, kept while the test runs; it ends a few seconds after
  # the last program of the prefix even if this script is killed.
  wineserver -p5 </dev/null >/dev/null 2>&1
  # A screen of another DPI (TOVANEL_DESKTOP_DPI), set before Wine's first window reads it.
  if [ -n "${TOVANEL_DESKTOP_DPI:-}" ]; then
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$TOVANEL_DESKTOP_DPI" /f \
      </dev/null >/dev/null 2>&1
  fi
  # Wine's services start with the first program of a prefix, and its desktop process
  # with the first window: both are started here, by a program that asks for the desktop
  # window and ends, so that they hold none of the test's streams and are none of its
  # child processes, and the test's first window does not wait for them.
  wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
}

# Stops the prefix's programs and server, and the display; removes the folder.
own_desktop_stop_folder() {
  local dir=$1
  if [ -d "$dir/prefix" ]; then
    WINEPREFIX="$dir/prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
    WINEPREFIX="$dir/prefix" timeout 10 wineserver -w </dev/null >/dev/null 2>&1 || true
  fi
  if [ -f "$dir/xvfb.pid" ]; then
    local pid
    pid=$(cat "$dir/xvfb.pid")
    # Only while the number still names that Xvfb (a sweep may come much later).
    if grep -qa "displayfd" "/proc/$pid/cmdline" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
    fi
  fi
  if [ -z "${TOVANEL_KEEP_DESKTOP:-}" ]; then
    rm -rf "$dir"
  fi
}

own_desktop_stop() {
  [ -n "${OWN_DESKTOP_DIR:-}" ] || return 0
  own_desktop_stop_folder "$OWN_DESKTOP_DIR"
  OWN_DESKTOP_DIR=
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
    sweep)
      root=$(own_desktop_root "${2:?build folder}")
      for dir in "$root"/*/; do
        [ -d "$dir" ] && TOVANEL_KEEP_DESKTOP= own_desktop_stop_folder "${dir%/}"
      done
      ;;
    *)
      echo "usage: $0 sweep BUILD_DIR" >&2
      exit 2
      ;;
  esac
fi
