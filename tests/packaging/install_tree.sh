#!/usr/bin/env bash
# Installs a build into a scratch root and checks what an installation holds: both programs,
# the window's data folder with a link to Debian's icon font, a desktop entry and AppStream
# metadata that validate, the icon at each size, and manual pages that render cleanly, that
# of vyrk2mp4 naming every option and exit status its --help names. Last, the window's tests of
# its look run in the installed data folder, as the desktop entry starts the window.
#   install_tree.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

DESTDIR=$root cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
tree=$root$prefix
for program in vyrk-converter vyrk2mp4; do
  [ -x "$tree/bin/$program" ] || fail "no bin/$program"
done

data=$prefix/share/vyrk-converter
for file in black.css done.png error.png Process.png Process1.png stopped.png damaged.png; do
  [ -s "$root$data/skin/$file" ] || fail "no skin/$file"
done
font=$(readlink "$root$data/skin/fontawesome-webfont.ttf") || fail "the icon font is not a link"
case $font in /*) fail "the icon font link is absolute: $font" ;; esac
[ "$(realpath -m "$data/skin/$font")" = /usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf ] ||
  fail "the icon font link leads elsewhere: $font"

desktop=$tree/share/applications/vyrk-converter.desktop
desktop-file-validate "$desktop" || fail "desktop entry"
grep -qx "Path=$data" "$desktop" || fail "the desktop entry does not start in $data"
for size in 16 24 32 48 64 128 256; do
  file "$tree/share/icons/hicolor/${size}x$size/apps/vyrk-converter.png" |
    grep -q "PNG image data, $size x $size," || fail "icon ${size}x$size"
done
appstreamcli validate --no-net "$tree"/share/metainfo/*.metainfo.xml || fail "metainfo"

for page in vyrk2mp4 vyrk-converter; do
  warnings=$(LC_ALL=C.UTF-8 man --warnings -l "$tree/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
done
manual=$(LC_ALL=C.UTF-8 MANWIDTH=250 man -l "$tree/share/man/man1/vyrk2mp4.1.gz" | sed 's/.\x08//g')
help=$("$tree/bin/vyrk2mp4" --help)
for option in $(grep -oE -- '(^| )-(-[a-z]+|[a-z])\b' <<<"$help" | sort -u); do
  grep -qF -- "$option" <<<"$manual" || fail "man vyrk2mp4 lacks $option"
done
while read -r status meaning; do
  grep -qE "^ +$(sed 's/+/\\+/' <<<"$status") +$meaning" <<<"$manual" ||
    fail "man vyrk2mp4 lacks exit status $status"
done < <(sed -n '/^Exit status:/,$p' <<<"$help" | sed -n 's/^  \([0-9N+]\+\) \+\([a-z]\+\).*/\1 \2/p')
# Debian's font package, as the package's dependency brings it, then the window's look from the
# folder the desktop entry names.
mkdir -p "$root/usr/share/fonts/truetype/font-awesome"
ln -s /usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf "$root/usr/share/fonts/truetype/font-awesome/"
(cd "$root$data" && QT_QPA_PLATFORM=offscreen "$build/bin/app_chrome_tests" \
  hasFramelessFlagsAndGlyphs styleSheetAndEmbeddedImage >/dev/null) ||
  fail "the window's look from $data"
echo "install tree: programs, skin, desktop entry, icons, metainfo and manual pages as expected"
