# The tool's help texts, for the scripts that make and check its man page
# (include() it; VARDEL is the tool).

# vardel_help(OUT ARGS...): the output of `vardel ARGS...`, which must exit 0.
function(vardel_help out)
  execute_process(COMMAND ${VARDEL} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "vardel ${ARGN}: exit ${rc}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# vardel_commands(OUT HELP): the command names that the text of
# `vardel --help` lists ("  NAME ARGUMENTS" lines after "Commands:").
function(vardel_commands out help)
  # Up to the first blank line after the heading (a regex would take the
  # longest match, into the later paragraphs).
  string(FIND "${help}" "\nCommands:\n" start)
  string(SUBSTRING "${help}" ${start} -1 list)
  string(FIND "${list}" "\n\n" end)
  string(SUBSTRING "${list}" 0 ${end} list)
  string(REGEX MATCHALL "\n  [a-z]+" lines "${list}")
  set(names)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    list(APPEND names ${line})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "no commands in the output of vardel --help")
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
