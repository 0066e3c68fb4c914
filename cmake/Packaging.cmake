# Installing and shipping, all from the install rules below: `make install`,
# the Debian package (CPack's DEB generator) and the Windows zip (its ZIP
# generator, in the cross build).

# The changelog's top entry is the version this project declares.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog DIRTALLY_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT DIRTALLY_CHANGELOG_TOP MATCHES "^dirtally \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog does not begin with version ${PROJECT_VERSION}")
endif()

set(CPACK_PACKAGE_NAME dirtally)
set(CPACK_PACKAGE_VENDOR "Dirtally developers")
set(CPACK_PACKAGE_CONTACT "Dirtally developers <dirtally@lists.dirtally.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lists folder trees, zip archives and shares as CSV")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # One folder in one zip: the program, the README as text, the licence
  # and the notices of what is linked into the program.
  install(TARGETS dirtally RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION . RENAME README.txt)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  # The notices: the list, then the copyright record of each source package
  # that went into the program.
  file(READ packaging/NOTICES-windows DIRTALLY_NOTICES)
  file(GLOB DIRTALLY_COPYRIGHTS ${DIRTALLY_DEPS_PREFIX}/../src/*/debian/copyright)
  list(APPEND DIRTALLY_COPYRIGHTS /usr/share/doc/mingw-w64-x86-64-dev/copyright)
  foreach(DIRTALLY_COPYRIGHT ${DIRTALLY_COPYRIGHTS})
    if(NOT EXISTS ${DIRTALLY_COPYRIGHT})
      message(FATAL_ERROR "No copyright record at ${DIRTALLY_COPYRIGHT} for the notices")
    endif()
    # .../src/<source>/debian/copyright or .../doc/<package>/copyright
    if(DIRTALLY_COPYRIGHT MATCHES "/([^/]+)/debian/copyright$" OR DIRTALLY_COPYRIGHT MATCHES "/([^/]+)/copyright$")
      set(DIRTALLY_SOURCE ${CMAKE_MATCH_1})
    endif()
    file(READ ${DIRTALLY_COPYRIGHT} DIRTALLY_TEXT)
    string(APPEND DIRTALLY_NOTICES "\n\n==== ${DIRTALLY_SOURCE}\n\n${DIRTALLY_TEXT}")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/NOTICES.txt "${DIRTALLY_NOTICES}")
  install(FILES ${CMAKE_BINARY_DIR}/NOTICES.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME dirtally-${PROJECT_VERSION}-windows-x64)
  include(CPack)
  return()
endif()

set(CMAKE_INSTALL_DOCDIR share/doc/dirtally CACHE PATH "Documentation (share/doc/dirtally)")
include(GNUInstallDirs)

# The manual page and the bash completion take the switch texts and names
# from the program's own code, through a small generator linked with it.
add_executable(dirtally_docgen src/app/Dirtally.DocGen.cpp)
target_link_libraries(dirtally_docgen PRIVATE dirtally_core)
# The page's date is the date of the changelog's top entry.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog DIRTALLY_CHANGELOG_DATE REGEX "^ -- " LIMIT_COUNT 1)
if(NOT DIRTALLY_CHANGELOG_DATE MATCHES ", ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: no date in the top entry's trailer line")
endif()
set(DIRTALLY_MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND DIRTALLY_MONTHS ${CMAKE_MATCH_2} DIRTALLY_MONTH)
math(EXPR DIRTALLY_MONTH "${DIRTALLY_MONTH} + 1" OUTPUT_FORMAT DECIMAL)
if(DIRTALLY_MONTH LESS 10)
  set(DIRTALLY_MONTH 0${DIRTALLY_MONTH})
endif()
set(DIRTALLY_RELEASE_DATE ${CMAKE_MATCH_3}-${DIRTALLY_MONTH}-${CMAKE_MATCH_1})
# Leaks at the generator's exit are no fault of the page.
set(DIRTALLY_DOCGEN ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:dirtally_docgen>)
add_custom_command(
  OUTPUT dirtally.1 dirtally.1.gz
  COMMAND ${DIRTALLY_DOCGEN} man ${CMAKE_SOURCE_DIR}/packaging/dirtally.1.in dirtally.1 ${DIRTALLY_RELEASE_DATE}
  COMMAND gzip -9nkf dirtally.1
  DEPENDS dirtally_docgen packaging/dirtally.1.in packaging/changelog
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR} VERBATIM)
add_custom_command(
  OUTPUT dirtally.bash
  COMMAND ${DIRTALLY_DOCGEN} completion ${CMAKE_SOURCE_DIR}/packaging/dirtally.bash-completion.in dirtally.bash
  DEPENDS dirtally_docgen packaging/dirtally.bash-completion.in
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR} VERBATIM)
add_custom_command(
  OUTPUT changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/changelog changelog
  COMMAND gzip -9nf changelog
  DEPENDS packaging/changelog
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR} VERBATIM)
add_custom_target(dirtally_docs ALL DEPENDS dirtally.1 dirtally.1.gz dirtally.bash changelog.gz)

# The package takes the component "dirtally"; `make install` takes the
# licence text as well, which a Debian system keeps in common-licenses.
install(TARGETS dirtally RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dirtally)
# The readers' module, in the program's own library folder below the
# architecture's (lib/x86_64-linux-gnu/dirtally), which the program finds
# relative to itself. It is no shared library for others: ldconfig has no
# business with it.
set(DIRTALLY_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DIRTALLY_MODULE_INSTALL_DIR MATCHES "/${CMAKE_LIBRARY_ARCHITECTURE}$")
  string(APPEND DIRTALLY_MODULE_INSTALL_DIR /${CMAKE_LIBRARY_ARCHITECTURE})
endif()
string(APPEND DIRTALLY_MODULE_INSTALL_DIR /dirtally)
install(TARGETS dirtally_readers LIBRARY DESTINATION ${DIRTALLY_MODULE_INSTALL_DIR} COMPONENT dirtally
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(RELATIVE_PATH DIRTALLY_MODULE_RELATIVE_DIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${DIRTALLY_MODULE_INSTALL_DIR})
set_property(SOURCE src/platform/posix/Tarn.Platform.Posix.Readers.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             DIRTALLY_MODULE_RELATIVE_DIR="${DIRTALLY_MODULE_RELATIVE_DIR}")
install(FILES ${CMAKE_BINARY_DIR}/dirtally.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT dirtally)
install(FILES ${CMAKE_BINARY_DIR}/dirtally.bash DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME dirtally COMPONENT dirtally)
install(FILES README.md NOTICES packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT dirtally)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)

# The Debian package: `make package`.
set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Dirtally;dirtally;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION
    "Dirtally prints every file of one or more folder trees as delimiter-separated
text, one line per file, with chosen columns: names, sizes, dates, owners,
permissions, MD5 and SHA-256 digests, and the properties of documents,
photos, audio and video. Besides local folders it lists zip archives, SMB
shares, WebDAV and FTP folders, and phones and cameras attached by USB.")
# The linked libraries come from dpkg-shlibdeps. Those loaded only when a
# share or a web or FTP folder is listed are recommended, under the name of
# the package that holds them here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(DIRTALLY_RECOMMENDS shared-mime-info)
foreach(DIRTALLY_SONAME libsmbclient.so.0 libcurl.so.4)
  execute_process(COMMAND dpkg-query -S "*/${DIRTALLY_SONAME}" OUTPUT_VARIABLE DIRTALLY_OWNER ERROR_QUIET)
  if(DIRTALLY_OWNER MATCHES "^([^:, ]+)")
    list(APPEND DIRTALLY_RECOMMENDS ${CMAKE_MATCH_1})
  else()
    message(WARNING "No package holds ${DIRTALLY_SONAME}: the Debian package will not recommend it")
  endif()
endforeach()
list(JOIN DIRTALLY_RECOMMENDS ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
# Computers announced on the network are found through the avahi daemon.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS avahi-daemon)
include(CPack)
