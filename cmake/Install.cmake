# Install rules and the Debian package. `cmake --install` puts the program
# in bin, the manual pages in share/man (English) and share/man/ja
# (Japanese, UTF-8), the bash completion in share/bash-completion/completions
# (where bash-completion finds it by the program's name), and the README
# with the copyright and changelog in share/doc/vorsal. The package is made with `cpack -G DEB` in a build
# configured with -DVORSAL_SYSTEM_INSTALL=ON (scripts/build_deb.sh).
include(GNUInstallDirs)

# The package's version is the one `vorsal -ver` prints.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/src/cli/usage.h version_line REGEX "kVersion = \"[^\"]+\"")
string(REGEX REPLACE ".*kVersion = \"([^\"]+)\".*" "\\1" VORSAL_PACKAGE_VERSION "${version_line}")
if(NOT VORSAL_PACKAGE_VERSION MATCHES "^[0-9][0-9.]*$")
  message(FATAL_ERROR "no version found in src/cli/usage.h")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/cli/usage.h)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog.in
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog @ONLY)

install(TARGETS vorsal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(VORSAL_SYSTEM_INSTALL)
  # The installed layout follows Debian's rules: manual pages and the
  # changelog compressed with gzip -9n (reproducible, no time stamp).
  find_program(VORSAL_GZIP gzip REQUIRED)
  set(compressed)
  foreach(pair "man/vorsal.1|man1/vorsal.1.gz" "man/ja/vorsal.1|ja/man1/vorsal.1.gz"
               "packaging/changelog|changelog.gz")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    if(from STREQUAL "packaging/changelog")
      set(from ${CMAKE_CURRENT_BINARY_DIR}/${from})
    else()
      set(from ${CMAKE_CURRENT_SOURCE_DIR}/${from})
    endif()
    set(to ${CMAKE_CURRENT_BINARY_DIR}/compressed/${to})
    get_filename_component(to_dir ${to} DIRECTORY)
    add_custom_command(OUTPUT ${to}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${to_dir}
      COMMAND ${VORSAL_GZIP} -9nc ${from} > ${to}
      DEPENDS ${from} VERBATIM)
    list(APPEND compressed ${to})
  endforeach()
  add_custom_target(vorsal_compressed_docs ALL DEPENDS ${compressed})
  set(gz ${CMAKE_CURRENT_BINARY_DIR}/compressed)
  install(FILES ${gz}/man1/vorsal.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${gz}/ja/man1/vorsal.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
  install(FILES ${gz}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES man/vorsal.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES man/ja/vorsal.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES README.md packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/bash-completion/vorsal DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorsal)
set(CPACK_PACKAGE_VERSION ${VORSAL_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "vorsal developers <vorsal-dev@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-shot FTP client for unattended jobs")
set(CPACK_PACKAGE_DESCRIPTION
    "vorsal performs exactly one FTP job per run - send or receive a file or a\nwhole tree, list, or rename - and ends with an exit status that scheduler\nscripts can rely on. It converts Japanese text between Shift-JIS, EUC-JP\nand JIS, keeps login passwords in an encrypted per-user file, and writes\nits messages in Japanese.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Debian ships programs without their debugging symbols.
set(CPACK_STRIP_FILES ON)
# The dependencies are read off the program's own links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libssl is loaded only for -tls, so no link names it: the package that
# ships the library the program loads (libssl.so.<major>) is added by name.
string(REGEX MATCH "^[0-9]+" vorsal_ssl_major "${OPENSSL_VERSION}")
get_filename_component(vorsal_ssl_dir "${OPENSSL_SSL_LIBRARY}" DIRECTORY)
execute_process(COMMAND dpkg-query -S "${vorsal_ssl_dir}/libssl.so.${vorsal_ssl_major}"
                OUTPUT_VARIABLE vorsal_ssl_owner ERROR_QUIET RESULT_VARIABLE vorsal_ssl_found)
if(vorsal_ssl_found EQUAL 0 AND vorsal_ssl_owner MATCHES "^([^:, ]+)")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
else()
  message(WARNING "no installed package ships libssl.so.${vorsal_ssl_major}: the Debian package will not depend on it")
endif()
# dpkg-deb's default owner for the files is root; lintian wants no other.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
