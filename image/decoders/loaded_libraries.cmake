# libheif, libjxl and libjxl_threads, and the HEVC and AV1 decoders behind
# libheif (libde265, libdav1d), are opened by the program when a file
# first needs them (image/decoders/private/shared_library.h), not linked. This
# finds, for each, the soname of the very library pkg-config would link,
# read from the library itself, and the Debian package that holds it; and
# makes the target tavrel_loaded_codecs: their headers, their sonames as
# compile definitions, and the dynamic loader.
#
# Needs pkg_check_modules(HEIF ... libheif),
# pkg_check_modules(JXL ... libjxl libjxl_threads), (DE265 ... libde265) and
# (DAV1D ... dav1d) first. Sets
# TAVREL_LOADED_CODEC_PACKAGES: the Debian packages of the five, as
# Depends entries, for the package (empty where dpkg does not know them).

if(NOT CMAKE_READELF)
  find_program(CMAKE_READELF readelf REQUIRED)
endif()

# `variable` <- the SONAME of the library in `link_libraries` whose file
# is lib<name>.so; `variable`_PATH <- where that soname's file is.
function(tavrel_library_soname variable name link_libraries)
  list(FILTER link_libraries INCLUDE REGEX "/lib${name}\\.so$")
  if(NOT link_libraries)
    message(FATAL_ERROR "pkg-config links no lib${name}.so")
  endif()
  execute_process(COMMAND ${CMAKE_READELF} -d ${link_libraries} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
  if(NOT dynamic MATCHES "\\(SONAME\\)[^[]*\\[([^]]+)\\]")
    message(FATAL_ERROR "${link_libraries} has no SONAME")
  endif()
  get_filename_component(folder ${link_libraries} DIRECTORY)
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${variable}_PATH ${folder}/${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# Appends to `list` the Debian package holding `path`, at least `version`
# (the upstream version pkg-config gives, whose headers were compiled
# against); nothing where dpkg does not know the file.
function(tavrel_append_package list path version)
  execute_process(COMMAND dpkg-query -S ${path} OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT owner MATCHES "^([^:, ]+)")
    return()
  endif()
  set(entry "${CMAKE_MATCH_1} (>= ${version})")
  if(NOT entry IN_LIST ${list})
    list(APPEND ${list} "${entry}")
  endif()
  set(${list} ${${list}} PARENT_SCOPE)
endfunction()

tavrel_library_soname(TAVREL_HEIF_SONAME heif "${HEIF_LINK_LIBRARIES}")
tavrel_library_soname(TAVREL_JXL_SONAME jxl "${JXL_LINK_LIBRARIES}")
tavrel_library_soname(TAVREL_JXL_THREADS_SONAME jxl_threads "${JXL_LINK_LIBRARIES}")
tavrel_library_soname(TAVREL_DE265_SONAME de265 "${DE265_LINK_LIBRARIES}")
tavrel_library_soname(TAVREL_DAV1D_SONAME dav1d "${DAV1D_LINK_LIBRARIES}")

set(packages)
tavrel_append_package(packages ${TAVREL_HEIF_SONAME_PATH} ${HEIF_VERSION})
tavrel_append_package(packages ${TAVREL_JXL_SONAME_PATH} ${JXL_libjxl_VERSION})
tavrel_append_package(packages ${TAVREL_JXL_THREADS_SONAME_PATH} ${JXL_libjxl_threads_VERSION})
tavrel_append_package(packages ${TAVREL_DE265_SONAME_PATH} ${DE265_VERSION})
tavrel_append_package(packages ${TAVREL_DAV1D_SONAME_PATH} ${DAV1D_VERSION})
string(JOIN ", " TAVREL_LOADED_CODEC_PACKAGES ${packages})

add_library(tavrel_loaded_codecs INTERFACE)
foreach(codec PkgConfig::HEIF PkgConfig::JXL PkgConfig::DE265 PkgConfig::DAV1D)
  target_include_directories(tavrel_loaded_codecs INTERFACE $<TARGET_PROPERTY:${codec},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(tavrel_loaded_codecs INTERFACE $<TARGET_PROPERTY:${codec},INTERFACE_COMPILE_OPTIONS>)
endforeach()
target_compile_definitions(tavrel_loaded_codecs INTERFACE
  TAVREL_HEIF_SONAME="${TAVREL_HEIF_SONAME}"
  TAVREL_JXL_SONAME="${TAVREL_JXL_SONAME}"
  TAVREL_JXL_THREADS_SONAME="${TAVREL_JXL_THREADS_SONAME}"
  TAVREL_DE265_SONAME="${TAVREL_DE265_SONAME}"
  TAVREL_DAV1D_SONAME="${TAVREL_DAV1D_SONAME}")
target_link_libraries(tavrel_loaded_codecs INTERFACE ${CMAKE_DL_LIBS})
message(STATUS "Loaded when needed: ${TAVREL_HEIF_SONAME}, ${TAVREL_JXL_SONAME}, ${TAVREL_JXL_THREADS_SONAME}, "
               "${TAVREL_DE265_SONAME}, ${TAVREL_DAV1D_SONAME} (${TAVREL_LOADED_CODEC_PACKAGES})")
