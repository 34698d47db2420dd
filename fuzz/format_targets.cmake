# Run by the fuzz build (cmake -DLISTS=<tavrel-format-lists> -DFOLDER=<fuzz
# programs> -P format_targets.cmake): the target of each row of the format
# table, FOLDER/<key>_fuzz, a link to decoder_fuzz (and <key>_replay to
# decoder_replay), and the keys, one a line, in FOLDER/formats. The links of
# rows no longer in the table go.
execute_process(COMMAND ${LISTS} rows OUTPUT_VARIABLE rows COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" rows "${rows}")

file(GLOB targets LIST_DIRECTORIES false ${FOLDER}/*_fuzz ${FOLDER}/*_replay)
foreach(target IN LISTS targets)
  if(IS_SYMLINK ${target})
    file(REMOVE ${target})
  endif()
endforeach()

set(keys "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE " .*" "" key "${row}")
  foreach(kind fuzz replay)
    file(REMOVE ${FOLDER}/${key}_${kind})
    file(CREATE_LINK decoder_${kind} ${FOLDER}/${key}_${kind} SYMBOLIC)
  endforeach()
  string(APPEND keys "${key}\n")
endforeach()
file(WRITE ${FOLDER}/formats "${keys}")
