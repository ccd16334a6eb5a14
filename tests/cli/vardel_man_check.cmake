# Checks vardel's man page against the tool's help: the page renders with
# man(1) without a warning, every command's help is in it line by line, and
# every option that `vardel --help` names is in it.
#   cmake -DVARDEL=path -DMAN=path -DPAGE=vardel.1 -P vardel_man_check.cmake
cmake_minimum_required(VERSION 3.16)
execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=250 LC_ALL=C.UTF-8
                        ${MAN} --warnings -l -P cat ${PAGE}
                OUTPUT_VARIABLE page ERROR_VARIABLE warnings RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man -l ${PAGE}: exit ${rc}\n${warnings}")
endif()

# The sections a reader looks for, each once, SYNOPSIS with the options
# before the command as README shows it.
foreach(section SYNOPSIS "EXIT STATUS" ENVIRONMENT EXAMPLES "SEE ALSO")
  string(REGEX MATCHALL "\n${section}\n" found "${page}")
  list(LENGTH found n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "the man page has ${n} ${section} sections")
  endif()
endforeach()
if(NOT page MATCHES "\nSYNOPSIS\n +vardel \\[--server NAME\\] \\[--trace\\] COMMAND ")
  message(FATAL_ERROR "the man page's SYNOPSIS does not put --server before the command")
endif()
if(NOT page MATCHES "\nEXIT STATUS\n +0 +done\n.*\n +3 +not found")
  message(FATAL_ERROR "the man page's EXIT STATUS does not list the codes")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../../tools/vardel/vardel_help.cmake)
vardel_help(top --help)
string(REGEX MATCHALL "--[a-z]+" options "${top}")
foreach(option IN LISTS options)
  string(FIND "${page}" "${option}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the man page does not name ${option}")
  endif()
endforeach()

vardel_commands(names "${top}")
list(LENGTH names count)
if(count LESS 6)
  message(FATAL_ERROR "vardel --help lists ${count} commands")
endif()
foreach(name IN LISTS names)
  vardel_help(text ${name} --help)
  # Line by line, without a list: help lines hold brackets and semicolons.
  while(NOT text STREQUAL "")
    string(FIND "${text}" "\n" end)
    string(SUBSTRING "${text}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${text}" ${end} -1 text)
    string(STRIP "${line}" line)
    string(FIND "${page}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the man page lacks this line of 'vardel ${name} --help':\n${line}")
    endif()
  endwhile()
endforeach()
message("the man page holds the help of: ${names}")
