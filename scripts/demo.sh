#!/usr/bin/env bash
# The main job, end to end: builds the launcher and the operator tool, starts nginx on
# 127.0.0.1 serving a sample patch set built here, patches a sample installation with
# the sample configuration through "tovanel-tool patch", and shows the result.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
"$here/scripts/build.sh" >/dev/null
set +e
source "$here/scripts/wine_env.sh"
set -e

demo="$BUILD_DIR/demo"
www="$demo/www"
game="$demo/game"
rm -rf "$demo"
mkdir -p "$www/patch/data" "$game" "$demo/logs" "$demo/temp"

cleanup() {
  [ -f "$demo/nginx.pid" ] && kill "$(cat "$demo/nginx.pid")" 2>/dev/null || true
  wine_env_stop
}
trap cleanup EXIT

tool="$BUILD_DIR/app/tovanel-tool.exe"
run_tool() { wine "$tool" "$@" </dev/null 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }
w() { winepath -w "$1" 2>/dev/null; }

# The sample patch set: plain files (one below a folder on the server), a deletion, a
# ZIP archive and a GRF patch merged into the game's archive.
patch="$www/patch"
printf 'Welcome to the sample game.\r\nThis file came with patch 1.\r\n' > "$patch/readme.txt"
printf 'Notes of patch 2; on the server they live in data/.\r\n' > "$patch/data/notes.txt"
mkdir -p "$demo/zip/maps"
printf 'map one\r\n' > "$demo/zip/maps/one.txt"
printf 'map two\r\n' > "$demo/zip/maps/two.txt"
(cd "$demo/zip" && zip -q -r "$patch/maps.zip" maps)
mkdir -p "$demo/grf-patch/data/texture" "$demo/grf-base/data"
printf 'new sky texture\r\n' > "$demo/grf-patch/data/texture/sky.bmp"
printf 'old sky texture\r\n' > "$demo/grf-base/data/sky-old.bmp"
printf 'item table v1\r\n' > "$demo/grf-base/data/items.txt"
run_tool grf pack "$(w "$demo/grf-patch")" "$(w "$patch/textures.gpf")" >/dev/null
cat > "$patch/patchlist.txt" <<'LIST'
// Sample patch list (WebListVer 1: number, name, optional flags)
1 readme.txt
2 data/notes.txt
3 obsolete.txt delete
4 maps.zip
5 textures.gpf
LIST

# The sample installation: the state file at 0, the game's archive, and a file that
# patch 3 removes.
printf '\0\0\0\0' > "$game/sample.inf"
printf 'left over from an old version\r\n' > "$game/obsolete.txt"
run_tool grf pack "$(w "$demo/grf-base")" "$(w "$game/data.grf")" >/dev/null

# nginx on a free port of 127.0.0.1.
port=$(python3 "$here/tests/scripts/free_ports.py" 1)
cat > "$demo/nginx.conf" <<CONF
worker_processes 1;
daemon on;
pid $demo/nginx.pid;
error_log $demo/logs/error.log warn;
events { worker_connections 64; }
http {
  access_log $demo/logs/access.log;
  client_body_temp_path $demo/temp/body;
  proxy_temp_path $demo/temp/proxy;
  fastcgi_temp_path $demo/temp/fastcgi;
  uwsgi_temp_path $demo/temp/uwsgi;
  scgi_temp_path $demo/temp/scgi;
  types { }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $www;
  }
}
CONF
nginx -c "$demo/nginx.conf" -p "$demo" -e "$demo/logs/error.log"
for _ in $(seq 50); do [ -s "$demo/nginx.pid" ] && break; sleep 0.1; done

# The sample configuration, pointed at this server.
sed "s/^WebSite=.*/WebSite=127.0.0.1:$port/" "$here/resources/sample/sample.ini" > "$demo/sample.ini"

config_w=$(w "$demo/sample.ini")
game_w=$(w "$game")

echo "== Patch server: http://127.0.0.1:$port/patch/patchlist.txt"
sed 's/^/   /' "$patch/patchlist.txt"
echo
echo "== Installation before: $game"
(cd "$game" && ls -l | tail -n +2 | sed 's/^/   /')
echo "   entries of data.grf:"
run_tool grf list "$(w "$game/data.grf")" | cut -f1 | sed 's/^/     /'
echo
echo "== tovanel-tool patch sample.ini game"
set +e
run_tool patch "$config_w" "$game_w" | sed 's/^/   /'
status=${PIPESTATUS[0]}
set -e
echo "   (exit code $status)"
echo
echo "== Installation after"
(cd "$game" && find . -type f | sort | while read -r f; do
  printf '   %-20s %6s bytes\n' "${f#./}" "$(stat -c %s "$f")"
done)
printf '   patch state in sample.inf: %u\n' "$(od -An -tu4 -N4 "$game/sample.inf" | tr -d ' ')"
echo "   entries of data.grf:"
run_tool grf list "$(w "$game/data.grf")" | cut -f1 | sed 's/^/     /'
run_tool grf verify "$(w "$game/data.grf")" | sed 's/^/   /'

echo
echo "== A second run finds nothing new"
run_tool patch "$config_w" "$game_w" | sed 's/^/   /'
exit "$status"
