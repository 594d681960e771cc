#!/usr/bin/env bash
# small_volume.sh mount|unmount DIR: a file system of 4 MiB at DIR for tests of a full
# disk. Where none can be mounted (not root, no tmpfs), DIR holds a file "unavailable"
# with the reason, and the tests that need it skip.
set -u
dir=$2
case "$1" in
  mount)
    mkdir -p "$dir"
    mountpoint -q "$dir" && exit 0
    rm -f "$dir/unavailable"
    if ! error=$(mount -t tmpfs -o size=4m,mode=0777 tovanel-small-volume "$dir" 2>&1); then
      echo "no small file system could be mounted here: $error" > "$dir/unavailable"
    fi
    ;;
  unmount)
    if mountpoint -q "$dir"; then umount "$dir"; fi
    mountpoint -q "$dir" || rm -rf "$dir"
    ;;
esac
exit 0
