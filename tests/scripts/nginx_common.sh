# Sourced: what every nginx of the tests and the sample site shares. Each runs as a
# daemon of its own with its configuration, pid file, logs and temporary files in one
# state folder.
#
#   nginx_config_head STATE CONNECTIONS   prints the configuration up to inside "http {"
#                                         (the caller adds its log, servers and "}")
#   nginx_start STATE                     starts nginx with STATE/nginx.conf; false (its
#                                         error on standard error) when it did not start
#   nginx_stop STATE                      stops it and waits (up to 5 s) until it is gone

nginx_config_head() {
  local state=$1 connections=$2
  mkdir -p "$state/temp" "$state/logs"
  cat <<CONF
worker_processes 1;
daemon on;
pid $state/nginx.pid;
error_log $state/logs/error.log warn;
events { worker_connections $connections; }
http {
  client_body_temp_path $state/temp/body;
  proxy_temp_path $state/temp/proxy;
  fastcgi_temp_path $state/temp/fastcgi;
  uwsgi_temp_path $state/temp/uwsgi;
  scgi_temp_path $state/temp/scgi;
  types { }
  default_type application/octet-stream;
CONF
}

nginx_start() {
  local state=$1
  mkdir -p "$state/logs"
  nginx -c "$state/nginx.conf" -p "$state" -e "$state/logs/error.log" 2>"$state/logs/start.log" || {
    cat "$state/logs/start.log" >&2
    return 1
  }
  for _ in $(seq 50); do [ -s "$state/nginx.pid" ] && break; sleep 0.1; done
}

nginx_stop() {
  local state=$1 pid
  if [ -f "$state/nginx.pid" ]; then
    pid=$(cat "$state/nginx.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$state/nginx.pid"
  fi
}
