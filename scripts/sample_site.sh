# Sourced: the sample patch set served by nginx on 127.0.0.1 and the sample
# installation it patches, for the main job (demo.sh) and the launcher benchmark.
# Needs wine_env.sh sourced and BUILD_DIR set.
#
#   sample_site_make DIR          the patch set in DIR/www/patch, an installation in DIR/game
#   sample_site_install DIR GAME  another fresh installation in GAME (same content)
#   sample_site_start DIR         nginx serving DIR/www; sets SAMPLE_PORT
#   sample_site_stop DIR
sample_test_scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/scripts" && pwd)"
source "$sample_test_scripts/nginx_common.sh"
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
  SAMPLE_PORT=$(python3 "$sample_test_scripts/free_ports.py" 1)
  nginx_config_head "$dir" 64 > "$dir/nginx.conf"
  cat >> "$dir/nginx.conf" <<CONF
  access_log $dir/logs/access.log;
  server {
    listen 127.0.0.1:$SAMPLE_PORT;
    root $dir/www;
  }
}
CONF
  nginx_start "$dir"
}

sample_site_stop() { nginx_stop "$1"; }

# The sample configuration is built into tovanel-sample.exe; a player's user file
# beside it may change keys it does not protect, such as the server of a patcher:
# here it points the sample at this machine's nginx.
sample_user_config() {
  local game=$1 exe_name=$2
  printf '[Loriat.Patchers.MAIN]\r\nWebSite=127.0.0.1:%s\r\n' "$SAMPLE_PORT" > "$game/${exe_name%.exe}.ini"
}
