# Run by CPack on its staging tree before packing: puts what `cmake --install`
# installed where Debian expects it under /usr.
set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# Manual pages are shipped gzip-compressed at the highest level, without name
# or time in the header.
file(GLOB_RECURSE manuals "${usr}/share/man/*.[1-9]")
foreach(manual IN LISTS manuals)
  execute_process(COMMAND gzip -9nf "${manual}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Debian's zsh looks for packaged completions in vendor-completions;
# site-functions is in its path only under /usr/local.
if(IS_DIRECTORY "${usr}/share/zsh/site-functions")
  file(RENAME "${usr}/share/zsh/site-functions" "${usr}/share/zsh/vendor-completions")
endif()
