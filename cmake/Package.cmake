# The Debian package: `cmake --build build --target package` writes
# build/quarn-m3u_VERSION_ARCH.deb with everything the install() rules put under /usr.
# The install() rules live beside their targets (gui/, cli/); this file holds what they share
# and the package's own settings.

# The date of this version, for the AppStream release entry; change it with the version.
set(QUARN_RELEASE_DATE "2026-12-16")

# Directories the install creates are world-readable whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Installs a manual page (section 1) compressed as Debian keeps them: gzip -9n, so the same page
# always gives the same bytes.
function(quarn_install_man_page page)
  get_filename_component(name ${page} NAME)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${page} ${compressed}
    DEPENDS ${page} VERBATIM)
  add_custom_target(man_${name} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION share/man/man1)
endfunction()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarn-m3u)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quarn m3u")
set(QUARN_MAINTAINER "Quarn m3u <quarn-m3u@localhost>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${QUARN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUARN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "m3u playlists and ID3 tags for a folder of MP3 files")
set(CPACK_PACKAGE_DESCRIPTION
    "Quarn m3u lists a folder of MP3 files named like \"Performer - Song.mp3\" and writes M3U \
playlists: one with every file and one per performer. Its tools window renames files in batch, \
shuffles them with number prefixes, writes ID3v1 and ID3v2 tags from the names, reports every \
tag and the duplicate songs. The user interface is in Brazilian Portuguese. The command-line \
program quarn-m3u-cli gives every action to scripts.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# quarn-m3u_1.0.0_amd64.deb: Debian's own naming.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends: from the shared libraries the programs link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)
