#!/usr/bin/env bash
# The Wine prefix that every window test copies (tests/scripts/own_desktop.sh), made once:
#
#   wine_template.sh BUILD_DIR      (the ctest fixture "wine_template")
#
# A prefix costs Wine about ten seconds of work; a copy of it costs a fraction of one. The
# template is kept between runs while it matches the installed Wine and this script (its
# stamp says so), and is made anew otherwise. Nothing runs in the template itself.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
template="$build/wine-template"
stamp_text="$(wine --version 2>/dev/null) $(sha256sum "$here/wine_template.sh" | cut -c1-16)"

# Two runs over one build tree make it one after the other.
exec 9>"$build/wine-template.lock"
flock 9

if [ "$(cat "$template/.tovanel-template" 2>/dev/null)" = "$stamp_text" ]; then
  echo "wine_template: $template is up to date"
  exit 0
fi

started=$(date +%s)
work="$template.new"
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# No display: the template is made without windows, and no test's display is touched.
unset DISPLAY
wineboot -i </dev/null >/dev/null 2>&1
# No window manager runs on a test's display. Windows that Wine leaves to one ("managed")
# wait up to 2 s on every hide for the manager's answer that never comes, and a test
# that shows and closes a few hundred dialogs waits minutes for nothing. Unmanaged, Wine
# handles them itself, as Windows does: hidden at once, caption drawn by Wine.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
# The server writes the registry when it ends; the template is only complete then.
wineserver -w </dev/null >/dev/null 2>&1 || true
[ -f "$work/system.reg" ] && [ -f "$work/user.reg" ] || { echo "wine_template: wineboot made no prefix" >&2; exit 1; }

# A new prefix links the user's Desktop, Documents and the like to the home folder: in the
# template they are plain folders, so that nothing a test does lands in the real home.
find "$work/drive_c/users" -maxdepth 5 -type l -lname "$HOME*" -print0 |
  while IFS= read -r -d '' link; do
    rm -f "$link"
    mkdir -p "$link"
  done

echo "$stamp_text" > "$work/.tovanel-template"
rm -rf "$template"
mv "$work" "$template"
echo "wine_template: made $template in $(( $(date +%s) - started )) s"
