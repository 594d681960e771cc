#!/usr/bin/env bash
# A file system of a few megabytes for the full-disk tests: a tmpfs mounted at the
# folder $2 (mount needs root). When it cannot be mounted the folder stays an ordinary
# one and the tests skip, saying why.
#   small_disk.sh mount FOLDER | small_disk.sh unmount FOLDER
set -u
action=${1:?usage: small_disk.sh mount|unmount FOLDER}
folder=${2:?usage: small_disk.sh mount|unmount FOLDER}
case $action in
  mount)
    mountpoint -q "$folder" && umount "$folder"
    mkdir -p "$folder"
    mount -t tmpfs -o size=4m,mode=0777 tovanel-small-disk "$folder" 2>/dev/null ||
      echo "small_disk: cannot mount a tmpfs at $folder; the full-disk tests will skip"
    ;;
  unmount)
    mountpoint -q "$folder" && umount "$folder"
    rmdir "$folder" 2>/dev/null
    ;;
esac
exit 0
