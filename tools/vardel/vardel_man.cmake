# Writes vardel's man page (OUTPUT) with help2man from the tool's own help:
# `vardel --help` gives the synopsis, description and options, and each
# command's `vardel COMMAND --help` goes into a COMMANDS section as it is
# printed. Run at build time: cmake -DVARDEL=... -DHELP2MAN=... -DOUTPUT=...
# -P vardel_man.cmake
foreach(var VARDEL HELP2MAN OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "vardel_man.cmake needs -D${var}=...")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/vardel_help.cmake)
vardel_help(help --help)
vardel_commands(names "${help}")

# Each command's help, preformatted: roff escapes for backslashes and
# hyphens, and \& before every line so that none starts a request.
set(include "[COMMANDS]\n")
foreach(name IN LISTS names)
  vardel_help(text ${name} --help)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" "\n\\&" text "\\&${text}")
  string(APPEND include ".SS ${name}\n.nf\n${text}\n.fi\n")
endforeach()
get_filename_component(dir "${OUTPUT}" DIRECTORY)
set(includeFile "${dir}/vardel_commands.h2m")
file(WRITE "${includeFile}" "${include}")

execute_process(COMMAND ${HELP2MAN} --no-info --section=1
                        "--name=reads and changes controller projects through the services wrappers"
                        --include=${includeFile} --output=${OUTPUT}.new ${VARDEL}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${rc}")
endif()
# help2man makes sections of "Environment:" and "Examples:" itself; "Exit
# status:" and "See also:" become sections of their own names here.
file(READ "${OUTPUT}.new" page)
string(REPLACE ".SS \"Exit status:\"" ".SH \"EXIT STATUS\"" page "${page}")
string(REPLACE ".SS \"See also:\"" ".SH \"SEE ALSO\"" page "${page}")
file(WRITE "${OUTPUT}.new" "${page}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
