# The Debian package of the Linux build, made by `cpack` in the build folder: the tool, the
# static and shared libraries, the headers, the CMake and pkg-config files, and the man page and
# completion where the build installs them. Everything comes from the install rules.
set(KORVAN_MAINTAINER "korvan maintainers <maintainers@korvan.example>" CACHE STRING
    "The Debian package's Maintainer field")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "EnText, DeText and GetPass values of KORVAN.URL")
set(CPACK_PACKAGE_CONTACT "${KORVAN_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION "The korvan tool computes EnText, DeText and GetPass values on the Windows
ANSI code pages exactly as the KORVAN.URL automation component does; the
libraries give the same values to C, C++ and other languages.")
# Dependencies from the binaries' own needs, a shlibs file for libkorvan.so.1, and the ldconfig
# trigger that a package with a shared library in /usr/lib declares.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian-control/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian-control/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# What every Debian package documents: its copyright and its changelog, compressed as Debian
# compresses them. The changelog's date is SOURCE_DATE_EPOCH's when set, so builds repeat.
string(TIMESTAMP KORVAN_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(doc ${CMAKE_CURRENT_BINARY_DIR}/debian-doc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${doc}/changelog @ONLY)
find_program(KORVAN_GZIP gzip REQUIRED)  # also the man page's
execute_process(COMMAND ${KORVAN_GZIP} -9nf ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${doc}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/korvan)

include(CPack)
