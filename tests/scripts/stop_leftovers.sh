#!/usr/bin/env bash
# Stops whatever a test run left running in a build tree: window tests' desktops (their
# Xvfb, wineserver and programs), the nginx servers, the script servers and the small
# volumes.
#
#   stop_leftovers.sh BUILD_DIR
#
# ctest stops its fixtures itself when a test fails or times out; this is for a run that
# was itself interrupted or killed. scripts/test.sh calls it before and after ctest.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build folder}" && pwd)

bash "$here/own_desktop.sh" sweep "$build"

servers="$build/test-servers"
# Each stop does nothing when nothing runs (nginx's also takes back its test CA).
[ -d "$servers/nginx" ] && bash "$here/nginx_fixture.sh" stop "$servers/nginx"
[ -d "$servers/downloads" ] && bash "$here/download_servers.sh" stop "$servers/downloads"
for server in fault repair-whole; do
  [ -d "$servers/$server" ] && bash "$here/script_server.sh" stop "$servers/$server"
done
# Volumes mark themselves with a "mounted" file beside their mount point.
find "$build" -maxdepth 4 -name mounted -type f -printf '%h\0' 2>/dev/null |
  while IFS= read -r -d '' state; do
    bash "$here/small_volume.sh" stop "$state"
  done
exit 0
