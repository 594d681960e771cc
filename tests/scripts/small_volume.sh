#!/usr/bin/env bash
# A small file system for tests of full disks: a tmpfs of SIZE mounted at STATE_DIR/mnt.
#   small_volume.sh start STATE_DIR SIZE    (SIZE as mount takes it, e.g. 512k)
#   small_volume.sh stop STATE_DIR
# Where the machine cannot mount one (no root, a container without the right), start
# still succeeds and leaves STATE_DIR/reason instead of STATE_DIR/mounted: tests that
# need the volume skip with that reason.
set -uo pipefail
command=${1:?start or stop}
state=${2:?state folder}
mkdir -p "$state"
state=$(cd "$state" && pwd)
mnt="$state/mnt"

unmount() {
  if mountpoint -q "$mnt" 2>/dev/null; then
    umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
  fi
  rm -f "$state/mounted"
}

case "$command" in
  start)
    size=${3:?size}
    unmount
    rm -f "$state/reason"
    mkdir -p "$mnt"
    if output=$(mount -t tmpfs -o "size=$size,mode=0777" tmpfs "$mnt" 2>&1); then
      echo "$size" > "$state/mounted"
      echo "small_volume: $size at $mnt"
    else
      echo "cannot mount a small volume here: ${output:-mount failed}" > "$state/reason"
      echo "small_volume: $(cat "$state/reason")"
    fi
    ;;
  stop)
    unmount
    ;;
  *)
    echo "usage: $0 start|stop STATE_DIR [SIZE]" >&2
    exit 2
    ;;
esac
