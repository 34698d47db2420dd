# The picture libraries but libjpeg, and the colour library, are opened by
# the program when a file first needs them (image/decoders/private/
# shared_library.h), not linked: libheif, libjxl and libjxl_threads, and
# the HEVC and AV1 decoders behind libheif (libde265, libdav1d); libtiff,
# libwebp and libwebpdemux, libpng and zlib, giflib, and lcms2. This finds,
# for each, the soname of the very library the build would link, read from
# the library itself, and the Debian package that holds it; and makes the
# target tavrel_loaded_codecs: their headers, their sonames as compile
# definitions, and the dynamic loader.
#
# Needs pkg_check_modules(HEIF ... libheif),
# pkg_check_modules(JXL ... libjxl libjxl_threads), (DE265 ... libde265),
# (DAV1D ... dav1d), (TIFF ... libtiff-4), (WEBP ... libwebp libwebpdemux),
# (PNG ... libpng), (LCMS2 ... lcms2), find_package(GIF) and
# find_package(ZLIB) first. Sets
# TAVREL_LOADED_CODEC_PACKAGES: the Debian packages of them all, as
# Depends entries, for the package (empty where dpkg does not know them).

if(NOT CMAKE_READELF)
  find_program(CMAKE_READELF readelf REQUIRED)
endif()

# `variable` <- the SONAME of the library in `link_libraries` whose file
# is lib<name>.so; `variable`_PATH <- where that soname's file is.
function(tavrel_library_soname variable name link_libraries)
  list(FILTER link_libraries INCLUDE REGEX "/lib${name}\\.so$")
  if(NOT link_libraries)
    message(FATAL_ERROR "the build links no lib${name}.so")
  endif()
  execute_process(COMMAND ${CMAKE_READELF} -d ${link_libraries} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
  if(NOT dynamic MATCHES "\\(SONAME\\)[^[]*\\[([^]]+)\\]")
    message(FATAL_ERROR "${link_libraries} has no SONAME")
  endif()
  get_filename_component(folder ${link_libraries} DIRECTORY)
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${variable}_PATH ${folder}/${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# Appends to `list` the Debian package holding `path` (or the same path
# outside /usr, where a package of a merged-/usr system may still have put
# it), at least `version` (the upstream version the build found, whose
# headers were compiled against, under the package's epoch); nothing where
# dpkg does not know the file.
function(tavrel_append_package list path version)
  string(REGEX REPLACE "^/usr/" "/" unmerged ${path})
  foreach(candidate ${path} ${unmerged})
    execute_process(COMMAND dpkg-query -S ${candidate} OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND owner MATCHES "^([^:, ]+)")
      break()
    endif()
  endforeach()
  if(failed OR NOT owner MATCHES "^([^:, ]+)")
    return()
  endif()
  set(package ${CMAKE_MATCH_1})
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${package} OUTPUT_VARIABLE installed ERROR_QUIET)
  if(installed MATCHES "^([0-9]+):")
    set(version "${CMAKE_MATCH_1}:${version}")
  endif()
  set(entry "${package} (>= ${version})")
  if(NOT entry IN_LIST ${list})
    list(APPEND ${list} "${entry}")
  endif()
  set(${list} ${${list}} PARENT_SCOPE)
endfunction()

# Each as: the name its definition takes, its file's name without lib and
# .so, and the variables of the link libraries it is among and of its version.
set(tavrel_loaded
  HEIF heif HEIF_LINK_LIBRARIES HEIF_VERSION
  JXL jxl JXL_LINK_LIBRARIES JXL_libjxl_VERSION
  JXL_THREADS jxl_threads JXL_LINK_LIBRARIES JXL_libjxl_threads_VERSION
  DE265 de265 DE265_LINK_LIBRARIES DE265_VERSION
  DAV1D dav1d DAV1D_LINK_LIBRARIES DAV1D_VERSION
  TIFF tiff TIFF_LINK_LIBRARIES TIFF_VERSION
  WEBP webp WEBP_LINK_LIBRARIES WEBP_libwebp_VERSION
  WEBPDEMUX webpdemux WEBP_LINK_LIBRARIES WEBP_libwebpdemux_VERSION
  PNG png16 PNG_LINK_LIBRARIES PNG_VERSION
  ZLIB z ZLIB_LIBRARIES ZLIB_VERSION_STRING
  GIF gif GIF_LIBRARIES GIF_VERSION
  LCMS2 lcms2 LCMS2_LINK_LIBRARIES LCMS2_VERSION)

set(packages)
set(definitions)
set(sonames)
while(tavrel_loaded)
  list(POP_FRONT tavrel_loaded key name link_libraries version)
  tavrel_library_soname(TAVREL_${key}_SONAME ${name} "${${link_libraries}}")
  tavrel_append_package(packages ${TAVREL_${key}_SONAME_PATH} ${${version}})
  list(APPEND definitions TAVREL_${key}_SONAME="${TAVREL_${key}_SONAME}")
  list(APPEND sonames ${TAVREL_${key}_SONAME})
endwhile()
string(JOIN ", " TAVREL_LOADED_CODEC_PACKAGES ${packages})

add_library(tavrel_loaded_codecs INTERFACE)
foreach(codec PkgConfig::HEIF PkgConfig::JXL PkgConfig::DE265 PkgConfig::DAV1D PkgConfig::TIFF PkgConfig::WEBP
              PkgConfig::PNG ZLIB::ZLIB GIF::GIF PkgConfig::LCMS2)
  target_include_directories(tavrel_loaded_codecs INTERFACE $<TARGET_PROPERTY:${codec},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(tavrel_loaded_codecs INTERFACE $<TARGET_PROPERTY:${codec},INTERFACE_COMPILE_OPTIONS>)
endforeach()
target_compile_definitions(tavrel_loaded_codecs INTERFACE ${definitions})
target_link_libraries(tavrel_loaded_codecs INTERFACE ${CMAKE_DL_LIBS})
string(JOIN ", " sonames ${sonames})
message(STATUS "Loaded when needed: ${sonames} (${TAVREL_LOADED_CODEC_PACKAGES})")
