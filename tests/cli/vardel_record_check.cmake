# Runs one vardel command twice, plainly and with --record FILE, and checks
# that the recording changes nothing the command prints or returns, and that
# the recording is there, its first line the header.
#   cmake -DVARDEL=path -DARGS=a|b|c -DRECORDING=file [-DWORKDIR=dir]
#         [-DEMULATOR=cmd|arg...] -P vardel_record_check.cmake
cmake_minimum_required(VERSION 3.16)
if(NOT WORKDIR)
  set(WORKDIR ".")
endif()
string(REPLACE "|" ";" args "${ARGS}")
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE ${RECORDING})
execute_process(COMMAND ${emulator} ${VARDEL} ${args} WORKING_DIRECTORY ${WORKDIR}
  RESULT_VARIABLE plainExit OUTPUT_VARIABLE plainOut ERROR_VARIABLE plainErr)
execute_process(COMMAND ${emulator} ${VARDEL} --record ${RECORDING} ${args} WORKING_DIRECTORY ${WORKDIR}
  RESULT_VARIABLE recordedExit OUTPUT_VARIABLE recordedOut ERROR_VARIABLE recordedErr)
foreach(part Exit Out Err)
  if(NOT "${plain${part}}" STREQUAL "${recorded${part}}")
    message(FATAL_ERROR "vardel ${ARGS}: the recording changed the ${part}:\n"
      "without: [${plain${part}}]\nwith --record: [${recorded${part}}]")
  endif()
endforeach()
if(NOT EXISTS ${RECORDING})
  message(FATAL_ERROR "vardel --record ${RECORDING} ${ARGS}: no recording")
endif()
file(STRINGS ${RECORDING} lines)
list(LENGTH lines count)
list(GET lines 0 header)
if(count LESS 2 OR NOT header MATCHES "^{\"format\":\"vardel-recording\",\"version\":1,")
  message(FATAL_ERROR "vardel --record ${RECORDING} ${ARGS}: not a recording of calls:\n${lines}")
endif()
file(REMOVE ${RECORDING} ${RECORDING}.part)
message(STATUS "exit ${plainExit}, the same output, ${count} lines recorded")
