#!/usr/bin/env bash
# nginx on 127.0.0.1 for tests: plain HTTP, HTTPS with a certificate of a test CA that
# the system (and so Wine) trusts, and HTTPS with a certificate of a CA nobody trusts.
#
#   nginx_fixture.sh start STATE_DIR     STATE_DIR: a folder of the build tree
#   nginx_fixture.sh stop STATE_DIR
#
# After start, STATE_DIR holds:
#   www/              the document root; tests put their files here (use a subfolder each)
#   http_port         port of http://127.0.0.1:PORT/ (also http://localhost:PORT/)
#   https_port        port of https://localhost:PORT/ (trusted certificate)
#   untrusted_port    port of https://localhost:PORT/ (certificate of an untrusted CA)
#   ca.crt            the trusted test CA
# Below www/ every path is served as a file; in addition /redirect-to-http/NAME on the
# HTTPS ports answers 302 to http://localhost:HTTP_PORT/NAME (a downgrade attempt), and
# on the HTTP port every path with a "/virtual/" step answers "virtual\n" (for names
# that cannot be files on the test side, such as device names).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/nginx_common.sh"
command=${1:?start or stop}
state=${2:?state folder}
mkdir -p "$state"
state=$(cd "$state" && pwd)

# A CA the system trusts while the fixture runs, named after this state folder so that
# several build trees can run their fixtures side by side. Its key lies in the build
# tree, so the trust is taken back when the fixture stops.
ca_target() {
  printf '/usr/local/share/ca-certificates/tovanel-test-%s.crt' \
    "$(printf '%s' "$state" | md5sum | cut -c1-12)"
}

untrust_ca() {
  local target
  target=$(ca_target)
  if [ -f "$target" ]; then
    rm -f "$target"
    flock /tmp/tovanel-update-ca.lock update-ca-certificates --fresh >/dev/null 2>&1 || true
  fi
}

trust_ca() {
  local target
  target=$(ca_target)
  if ! cmp -s "$state/ca.crt" "$target" 2>/dev/null; then
    if [ -w /usr/local/share/ca-certificates ] || [ ! -e /usr/local/share/ca-certificates ]; then
      mkdir -p /usr/local/share/ca-certificates
      cp "$state/ca.crt" "$target"
      flock /tmp/tovanel-update-ca.lock update-ca-certificates >/dev/null 2>&1 || true
    else
      echo "nginx_fixture: cannot add the test CA to the system store (not root)" >&2
    fi
  fi
}

make_certificates() {
  local pki="$state/pki"
  [ -f "$pki/server.crt" ] && [ -f "$pki/untrusted.crt" ] && [ -f "$state/ca.crt" ] && return
  rm -rf "$pki"
  mkdir -p "$pki"
  local ext="$pki/server.ext"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n' > "$ext"
  for ca in trusted untrusted; do
    openssl req -x509 -newkey rsa:2048 -nodes -days 30 -sha256 -subj "/CN=Tovanel test CA ($ca)" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
      -keyout "$pki/$ca-ca.key" -out "$pki/$ca-ca.crt" >/dev/null 2>&1
  done
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$pki/server.key" \
    -out "$pki/server.csr" >/dev/null 2>&1
  openssl x509 -req -in "$pki/server.csr" -CA "$pki/trusted-ca.crt" -CAkey "$pki/trusted-ca.key" \
    -CAcreateserial -days 30 -sha256 -extfile "$ext" -out "$pki/server.crt" >/dev/null 2>&1
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$pki/untrusted.key" \
    -out "$pki/untrusted.csr" >/dev/null 2>&1
  openssl x509 -req -in "$pki/untrusted.csr" -CA "$pki/untrusted-ca.crt" \
    -CAkey "$pki/untrusted-ca.key" -CAcreateserial -days 30 -sha256 -extfile "$ext" \
    -out "$pki/untrusted.crt" >/dev/null 2>&1
  cp "$pki/trusted-ca.crt" "$state/ca.crt"
}

write_config() {
  local http=$1 https=$2 untrusted=$3
  mkdir -p "$state/www"
  nginx_config_head "$state" 256 > "$state/nginx.conf"
  cat >> "$state/nginx.conf" <<CONF
  access_log $state/logs/access.log;
  sendfile on;
  tcp_nopush on;
  etag off;
  server {
    listen 127.0.0.1:$http;
    server_name localhost;
    root $state/www;
    location ~ /virtual/ {
      return 200 "virtual\n";
    }
  }
  server {
    listen 127.0.0.1:$https ssl;
    server_name localhost;
    ssl_certificate $state/pki/server.crt;
    ssl_certificate_key $state/pki/server.key;
    root $state/www;
    location /redirect-to-http/ {
      rewrite ^/redirect-to-http/(.*)\$ http://localhost:$http/\$1 redirect;
    }
  }
  server {
    listen 127.0.0.1:$untrusted ssl;
    server_name localhost;
    ssl_certificate $state/pki/untrusted.crt;
    ssl_certificate_key $state/pki/untrusted.key;
    root $state/www;
  }
}
CONF
}

# Wine starts its services (services.exe, rpcss, ...) with the first program after the
# wineserver starts, and they inherit that program's standard streams: started by a
# test, they would hold ctest's output pipe open until the test times out. Start them
# here with nothing attached.
warm_up_wine() {
  if [ -n "${WINEPREFIX:-}" ] && command -v wine >/dev/null; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  fi
}

case "$command" in
  start)
    nginx_stop "$state"
    warm_up_wine
    make_certificates
    trust_ca
    ports=($(python3 "$here/free_ports.py" 3))
    http=${ports[0]} https=${ports[1]} untrusted=${ports[2]}
    write_config "$http" "$https" "$untrusted"
    nginx_start "$state" || exit 1
    echo "$http" > "$state/http_port"
    echo "$https" > "$state/https_port"
    echo "$untrusted" > "$state/untrusted_port"
    echo "nginx_fixture: http $http, https $https, untrusted https $untrusted, root $state/www"
    ;;
  stop)
    nginx_stop "$state"
    untrust_ca
    ;;
  *)
    echo "usage: $0 start|stop STATE_DIR" >&2
    exit 2
    ;;
esac
