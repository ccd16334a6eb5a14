# Runs the vardel tool and checks its exit status and output.
#   cmake -DVARDEL=path -DARGS=a|b|c -DEXIT=n [-DOUT=regex] [-DERR=regex]
#         [-DNOT_ERR=regex] [-DCOPY_FROM=file -DCOPY_TO=file]
#         [-DTHEN_ARGS=... -DTHEN_OUT=regex] [-DWORKDIR=dir] -P vardel_cli_check.cmake
# ARGS are separated by "|". THEN_ARGS is a second run that must exit 0.
if(NOT WORKDIR)
  set(WORKDIR ".")
endif()
if(COPY_FROM)
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${COPY_FROM} ${COPY_TO} RESULT_VARIABLE copied)
  if(NOT copied EQUAL 0)
    message(FATAL_ERROR "cannot copy ${COPY_FROM} to ${COPY_TO}")
  endif()
endif()

function(run_vardel argv expectedExit outRegex errRegex notErrRegex)
  string(REPLACE "|" ";" args "${argv}")
  execute_process(COMMAND ${VARDEL} ${args}
    WORKING_DIRECTORY ${WORKDIR}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  list(JOIN args " " shown)
  message("$ vardel ${shown}\n--- stdout\n${out}--- stderr\n${err}--- exit ${rc}")
  if(NOT rc STREQUAL "${expectedExit}")
    message(FATAL_ERROR "exit status ${rc}, expected ${expectedExit}")
  endif()
  if(outRegex AND NOT out MATCHES "${outRegex}")
    message(FATAL_ERROR "stdout does not match: ${outRegex}")
  endif()
  if(errRegex AND NOT err MATCHES "${errRegex}")
    message(FATAL_ERROR "stderr does not match: ${errRegex}")
  endif()
  if(notErrRegex AND err MATCHES "${notErrRegex}")
    message(FATAL_ERROR "stderr matches what it must not: ${notErrRegex}")
  endif()
endfunction()

run_vardel("${ARGS}" "${EXIT}" "${OUT}" "${ERR}" "${NOT_ERR}")
if(THEN_ARGS)
  run_vardel("${THEN_ARGS}" 0 "${THEN_OUT}" "" "")
endif()
