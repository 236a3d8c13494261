# SPDX-License-Identifier: GPL-3.0-or-later
# What the install() rules share, and the releases the installed files name. The Debian packages
# are built from debian/ (dpkg-buildpackage); the install() rules live beside their targets
# (gui/, cli/) and put every file under CMAKE_INSTALL_PREFIX.

# Directories the install creates are world-readable whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The releases, newest first, as debian/changelog tells them: its newest version is the project's,
# and its date is the date of the manual pages and of the AppStream file's newest release.
function(quarn_read_releases)
  set(changelog ${PROJECT_SOURCE_DIR}/debian/changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
  file(STRINGS ${changelog} lines ENCODING UTF-8)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(versions)
  set(dates)
  foreach(line IN LISTS lines)
    if(line MATCHES "^quarn-m3u \\(([^)]+)\\)")
      list(APPEND versions ${CMAKE_MATCH_1})
    elseif(line MATCHES "^ -- .*>  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
      set(year ${CMAKE_MATCH_3})
      list(FIND months ${CMAKE_MATCH_2} month)
      math(EXPR month "${month} + 1")
      set(day ${CMAKE_MATCH_1})
      foreach(part month day)
        string(LENGTH "${${part}}" length)
        if(length EQUAL 1)
          set(${part} "0${${part}}")
        endif()
      endforeach()
      list(APPEND dates "${year}-${month}-${day}")
    endif()
  endforeach()
  list(LENGTH versions count)
  list(LENGTH dates dated)
  if(count EQUAL 0 OR NOT count EQUAL dated)
    message(FATAL_ERROR "debian/changelog: ${count} entries, ${dated} dated")
  endif()
  list(GET versions 0 newest)
  if(NOT newest STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "debian/changelog begins with ${newest}; the project is ${PROJECT_VERSION}")
  endif()
  set(releases "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET versions ${i} version)
    list(GET dates ${i} date)
    string(APPEND releases "    <release version=\"${version}\" date=\"${date}\"/>\n")
  endforeach()
  list(GET dates 0 newest_date)
  set(QUARN_RELEASE_DATE ${newest_date} PARENT_SCOPE)
  # The <release> lines of the AppStream file.
  set(QUARN_RELEASES "${releases}" PARENT_SCOPE)
endfunction()
quarn_read_releases()

# Installs a manual page of section 1 (Debian's packaging compresses it).
function(quarn_install_man_page page)
  install(FILES ${page} DESTINATION share/man/man1)
endfunction()
