# Installing and packaging: what `cmake --install` does beyond each target's
# own install() rules, and the Debian package (`cpack -G DEB`, driven by
# scripts/package.sh). The package holds exactly what the install() rules
# install, so files added by new rules (completions, libraries) go into it
# without a change here.

# A Release build (the default) installs stripped programs, as
# `cmake --install --strip` would; a build type chosen by hand for debugging
# keeps its symbols. This rule runs before the programs are copied.
install(CODE [[
  if(NOT DEFINED CMAKE_INSTALL_DO_STRIP AND CMAKE_INSTALL_CONFIG_NAME MATCHES "^(Release|MinSizeRel)$")
    set(CMAKE_INSTALL_DO_STRIP TRUE)
  endif()
]] ALL_COMPONENTS)

# The package's documentation: the copyright file and a changelog in Debian's
# format, compressed the way Debian's tools expect (gzip -9, no name, no time).
set(TAVREL_PACKAGE_MAINTAINER "Tavrel Desktop developers <developers@tavrel.org>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")
string(TIMESTAMP TAVREL_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)  # honours SOURCE_DATE_EPOCH
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VENDOR "Tavrel Desktop developers")
set(CPACK_PACKAGE_CONTACT "${TAVREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pictures to Palm drawing documents, command line and window")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_LIST_DIR}/description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_layout.cmake)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)               # tavrel_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)                # Depends: from dpkg-shlibdeps
# and the libraries the program opens itself, which dpkg-shlibdeps cannot
# see (image/decoders/loaded_libraries.cmake).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${TAVREL_LOADED_CODEC_PACKAGES}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
