#!/usr/bin/env bash
# Builds the Debian package build/package/vyrk-converter_VERSION_ARCH.deb: a release build for
# /usr in build-package/ with Debian's hardening flags, packed by CPack, then checked by lintian
# (the exit status is non-zero on any lintian error or warning not overridden).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh dpkg-dev lintian

# Debian's compiler and linker flags; CMake reads CFLAGS, CXXFLAGS and LDFLAGS, so the
# preprocessor's (fortification) go into the first two.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"

scripts/build.sh build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DVYRK_BUILD_TESTS=OFF >/dev/null
rm -f build/package/*.deb
cpack --config build-package/CPackConfig.cmake -B build/package >/dev/null
rm -rf build/package/_CPack_Packages
deb=$(ls build/package/*.deb)
echo "$deb"
lintian --info --display-info --fail-on error,warning "$deb"
