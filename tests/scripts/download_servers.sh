#!/usr/bin/env bash
# nginx for download tests: an origin server and a caching reverse proxy in front of it
# (proxy_cache, as content delivery networks serve patches), in one nginx on 127.0.0.1.
#
#   download_servers.sh start STATE_DIR
#   download_servers.sh stop STATE_DIR
#
# After start, STATE_DIR holds:
#   www/           the origin's document root; tests put their files here (a subfolder each)
#   origin_port    http://127.0.0.1:PORT/ serves www/ with ETag and Last-Modified
#   proxy_port     http://127.0.0.1:PORT/ the caching proxy of the origin
#   logs/access.log  one line per request of both servers:
#                  PORT "REQUEST" STATUS BYTES_SENT "RANGE" "IF_RANGE" CACHE_STATUS
# Below the origin's root, a first step of the path chooses how it is served:
#   /slow/...      the file at 256 KB/s per connection, so a transfer can be cut midway
#   /lm/...        without ETag: Last-Modified is the only validator (256 KB/s)
#   /norange/...   byte ranges switched off: 200 and the whole file to every range (256 KB/s)
#   /portal/...    a captive portal: 200 with a sign-in page (text/html) for any path
#   anything else  the file as it is
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/nginx_common.sh"
command=${1:?start or stop}
state=${2:?state folder}
mkdir -p "$state"
state=$(cd "$state" && pwd)

write_config() {
  local origin=$1 proxy=$2
  mkdir -p "$state/www" "$state/cache"
  nginx_config_head "$state" 256 > "$state/nginx.conf"
  cat >> "$state/nginx.conf" <<CONF
  log_format ranges '\$server_port "\$request" \$status \$body_bytes_sent "\$http_range" "\$http_if_range" \$upstream_cache_status';
  access_log $state/logs/access.log ranges;
  proxy_cache_path $state/cache levels=1:2 keys_zone=patches:4m max_size=2g inactive=1h use_temp_path=off;
  sendfile on;
  server {
    listen 127.0.0.1:$origin;
    server_name localhost;
    root $state/www;
    location /slow/ {
      alias $state/www/;
      limit_rate 256k;
    }
    location /lm/ {
      alias $state/www/;
      etag off;
      limit_rate 256k;
    }
    location /norange/ {
      alias $state/www/;
      max_ranges 0;
      limit_rate 256k;
    }
    location /portal/ {
      default_type text/html;
      return 200 "<html><body>Please sign in to use this network.</body></html>\n";
    }
  }
  server {
    listen 127.0.0.1:$proxy;
    server_name localhost;
    location / {
      proxy_pass http://127.0.0.1:$origin;
      proxy_cache patches;
      proxy_cache_valid 200 1h;
      proxy_cache_lock on;
      proxy_buffering on;
    }
  }
}
CONF
}

case "$command" in
  start)
    nginx_stop "$state"
    ports=($(python3 "$here/free_ports.py" 2))
    origin=${ports[0]} proxy=${ports[1]}
    rm -rf "$state/cache"
    write_config "$origin" "$proxy"
    : > "$state/logs/access.log"
    nginx_start "$state" || exit 1
    echo "$origin" > "$state/origin_port"
    echo "$proxy" > "$state/proxy_port"
    echo "download_servers: origin $origin, caching proxy $proxy, root $state/www"
    ;;
  stop)
    nginx_stop "$state"
    ;;
  *)
    echo "usage: $0 start|stop STATE_DIR" >&2
    exit 2
    ;;
esac
