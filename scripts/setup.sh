#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine needs to build and test Tovanel.
# Run as root. Idempotent: when everything is present it only checks and returns.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export DEBIAN_FRONTEND=noninteractive

packages=(
  cmake make g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev googletest wine wine64 xvfb xauth imagemagick
  zip unzip 7zip p7zip-full python3-py7zr gzip nginx-light openssl osslsigncode curl ca-certificates dpkg-dev
  fonts-linuxlibertine fonts-dejavu-core
  # A Chinese and Japanese font, so that Wine draws those string tables on the test display.
  fonts-wqy-microhei
  # Wine's DirectShow and Media Foundation play through GStreamer; ffmpeg makes the clips.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav ffmpeg
  # The Japanese and Chinese locales the double-byte name tests build with localedef.
  locales
  # A sound server with a null sink: the button sound tests hear what the launcher plays.
  pulseaudio pulseaudio-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

src_list=/etc/apt/sources.list.d/debian-src.sources
need_update=0
if [ ! -f "$src_list" ]; then
  # Same mirror as the binary entry, for the LZMA SDK sources.
  uris=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  cat > "$src_list" <<SRC
Types: deb-src
URIs: $uris
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update = 1 ]; then
  apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# LZMA SDK C sources from the distribution's 7zip source package, into an ignored folder.
lzma_dir="$here/third_party/lzma"
if [ ! -f "$lzma_dir/C/7zArcIn.c" ]; then
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get source --download-only -qq 7zip >/dev/null)
  tarball=$(ls "$tmp"/7zip_*.orig.tar.* | head -n 1)
  mkdir -p "$lzma_dir"
  tar -xf "$tarball" -C "$lzma_dir" --strip-components=1 --wildcards '*/C/*'
  rm -rf "$tmp"
fi

# A free font (SIL Open Font License) that the sample launcher ships as a "TTF"
# resource, from the distribution's font package. It is only unpacked, never
# installed: Wine sees the machine's installed fonts, and a test must tell the
# launcher's own copy from them.
font_dir="$here/third_party/fonts"
if [ ! -f "$font_dir/Comfortaa-Regular.ttf" ]; then
  tmp=$(mktemp -d)
  chmod 755 "$tmp"
  (cd "$tmp" && { apt-get download -qq fonts-comfortaa 2>/dev/null || { apt-get update -qq && apt-get download -qq fonts-comfortaa; }; })
  dpkg-deb -x "$tmp"/fonts-comfortaa_*.deb "$tmp/unpacked"
  mkdir -p "$font_dir"
  cp "$tmp"/unpacked/usr/share/fonts/truetype/comfortaa/Comfortaa-{Regular,Light,Bold}.ttf "$font_dir/"
  cp "$tmp"/unpacked/usr/share/doc/fonts-comfortaa/copyright "$font_dir/Comfortaa-copyright.txt"
  rm -rf "$tmp"
fi

# The Wine prefix lives in the build tree; create it once so the first test is not slowed.
echo "setup: ready"
