#!/usr/bin/env bash
# Builds the Japanese and Traditional Chinese UTF-8 locales into the folder $1 for the
# double-byte name tests. Wine takes the Windows code page from LC_ALL, and the Linux
# file names' encoding from the same locale, which must therefore exist (LOCPATH=$1).
set -euo pipefail
out=${1:?usage: make_test_locales.sh OUTPUT_FOLDER}
mkdir -p "$out"
for locale in ja_JP zh_TW; do
  [ -f "$out/$locale.UTF-8/LC_CTYPE" ] || localedef -i "$locale" -f UTF-8 "$out/$locale.UTF-8"
done
echo "locales ready in $out"
