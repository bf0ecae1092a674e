# The Debian package: cpack -G DEB on a build configured for /usr (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vyrk-converter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert panoramic camera recordings into MP4 files")
set(CPACK_PACKAGE_DESCRIPTION
  "The cameras of a panoramic live-broadcast rig record every channel, H.265
video and 16-bit PCM sound, into one .Vyrk file per recording. This package
turns each recording into a folder of ordinary MP4 files, one per camera
channel, ready for stitching software and editors: the video is copied bit
for bit and the sound is encoded to AAC.

It holds the converter window (vyrk-converter), where recordings are queued
and exported, and the command-line converter vyrk2mp4.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
  "Vyrk converter maintainers <maintainers@users.noreply.c-seed-df9655ac.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VYRK_HOMEPAGE})
# Libraries come from dpkg-shlibdeps; the icon font, Qt's Chinese texts and a font with Chinese
# glyphs are data the window reads.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-font-awesome, qttranslations5-l10n, fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei")
include(CPack)
