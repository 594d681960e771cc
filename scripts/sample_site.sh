# Sourced: the sample patch set served by nginx on 127.0.0.1 and the sample
# installation it patches, for the main job (demo.sh) and the launcher benchmark.
# Needs wine_env.sh sourced and BUILD_DIR set.
#
#   sample_site_make DIR          the patch set in DIR/www/patch, an installation in DIR/game
#   sample_site_install DIR GAME  another fresh installation in GAME (same content)
#   sample_site_start DIR         nginx serving DIR/www; sets SAMPLE_PORT
#   sample_site_stop DIR
sample_tool="$BUILD_DIR/app/tovanel-tool.exe"
sample_run_tool() { wine "$sample_tool" "$@" </dev/null 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }
# A Unix path as Wine sees it, through its Z: drive (the root folder).
sample_winpath() { local path=$1; printf 'Z:%s' "${path//\//\\}"; }

sample_site_install() {
  local dir=$1 game=$2
  mkdir -p "$game"
  printf '\0\0\0\0' > "$game/sample.inf"
  printf 'left over from an old version\r\n' > "$game/obsolete.txt"
  cp "$dir/base.grf" "$game/data.grf"
}

sample_site_make() {
  local dir=$1
  local patch="$dir/www/patch"
  mkdir -p "$patch/data" "$dir/logs" "$dir/temp"
  # Plain files (one below a folder on the server), a deletion, a ZIP archive and a
  # GRF patch merged into the game's archive.
  printf 'Welcome to the sample game.\r\nThis file came with patch 1.\r\n' > "$patch/readme.txt"
  printf 'Notes of patch 2; on the server they live in data/.\r\n' > "$patch/data/notes.txt"
  mkdir -p "$dir/zip/maps"
  printf 'map one\r\n' > "$dir/zip/maps/one.txt"
  printf 'map two\r\n' > "$dir/zip/maps/two.txt"
  (cd "$dir/zip" && zip -q -r "$patch/maps.zip" maps)
  mkdir -p "$dir/grf-patch/data/texture" "$dir/grf-base/data"
  printf 'new sky texture\r\n' > "$dir/grf-patch/data/texture/sky.bmp"
  printf 'old sky texture\r\n' > "$dir/grf-base/data/sky-old.bmp"
  printf 'item table v1\r\n' > "$dir/grf-base/data/items.txt"
  sample_run_tool grf pack "$(sample_winpath "$dir/grf-patch")" "$(sample_winpath "$patch/textures.gpf")" >/dev/null
  cat > "$patch/patchlist.txt" <<'LIST'
// Sample patch list (WebListVer 1: number, name, optional flags)
1 readme.txt
2 data/notes.txt
3 obsolete.txt delete
4 maps.zip
5 textures.gpf
LIST
  # The installation: the state file at 0, the game's archive, a file patch 3 removes.
  sample_run_tool grf pack "$(sample_winpath "$dir/grf-base")" "$(sample_winpath "$dir/base.grf")" >/dev/null
  sample_site_install "$dir" "$dir/game"
}

sample_site_start() {
  local dir=$1
  SAMPLE_PORT=$(python3 "$(dirname "${BASH_SOURCE[0]}")/../tests/scripts/free_ports.py" 1)
  cat > "$dir/nginx.conf" <<CONF
worker_processes 1;
daemon on;
pid $dir/nginx.pid;
error_log $dir/logs/error.log warn;
events { worker_connections 64; }
http {
  access_log $dir/logs/access.log;
  client_body_temp_path $dir/temp/body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  types { }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$SAMPLE_PORT;
    root $dir/www;
  }
}
CONF
  nginx -c "$dir/nginx.conf" -p "$dir" -e "$dir/logs/error.log"
  for _ in $(seq 50); do [ -s "$dir/nginx.pid" ] && break; sleep 0.1; done
}

sample_site_stop() {
  local dir=$1
  [ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true
  rm -f "$dir/nginx.pid"
}

# The sample configuration is built into tovanel-sample.exe; a player's user file
# beside it may change keys it does not protect, such as the server of a patcher:
# here it points the sample at this machine's nginx.
sample_user_config() {
  local game=$1 exe_name=$2
  printf '[Loriat.Patchers.MAIN]\r\nWebSite=127.0.0.1:%s\r\n' "$SAMPLE_PORT" > "$game/${exe_name%.exe}.ini"
}
