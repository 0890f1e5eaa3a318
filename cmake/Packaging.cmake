# The Debian package, made by `cpack -G DEB` from the same install rules as `cmake --install`.

set(CPACK_PACKAGE_NAME velkaro)
set(CPACK_PACKAGE_VENDOR "Velkaro developers")
set(CPACK_PACKAGE_CONTACT "Velkaro developers <velkaro@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MP3 trimmer: cut the head and tail off songs / MP3 剪辑工具")
# Read here rather than named as CPACK_PACKAGE_DESCRIPTION_FILE, which CPack escapes for XML.
# The text must not hold ASCII double quotes: CPack writes it into its own config unescaped.
file(READ ${PROJECT_SOURCE_DIR}/resources/package/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
# Directories get these modes whatever the packager's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binary links come from dpkg-shlibdeps; what it only loads at run time does
# not show up there and is named by hand: the GStreamer elements that read, decode and play an
# MP3 (playbin, typefind, mpegaudioparse, mpg123audiodec, autoaudiosink and the PulseAudio sink),
# a font that has the Chinese captions, and the toolkit's own Chinese texts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, fonts-noto-cjk, qt6-translations-l10n")
# Sound on machines without a sound server, and a native window on Wayland sessions.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-alsa, qt6-wayland")

include(CPack)
