# Runs the vardel tool and checks its exit status and output.
#   cmake -DVARDEL=path -DARGS=a|b|c -DEXIT=n [-DOUT=regex] [-DERR=regex]
#         [-DNOT_ERR=regex] [-DCOPY_FROM=file -DCOPY_TO=file] [-DSETUP=steps]
#         [-DSTDOUT=file] [-DFILE_SAME=a|b] [-DFILE_MATCH=file|regex] [-DLF_ONLY=file]
#         [-DTHEN_ARGS=... -DTHEN_OUT=regex] [-DWORKDIR=dir] [-DEMULATOR=cmd|arg...]
#         -P vardel_cli_check.cmake
# ARGS are separated by "|"; one of them may be <empty>, an empty argument.
# SETUP is a list of "cmake -E" commands, separated by "^", arguments by "|",
# run in WORKDIR before the tool. STDOUT sends the tool's stdout to a file
# (e.g. /dev/full) instead of checking it. FILE_SAME: two files that must be
# equal afterwards; FILE_MATCH: a file whose text must match the regex;
# LF_ONLY: a file with no carriage return in it (file(READ) would drop one).
# THEN_ARGS is a second run that must exit 0. EMULATOR runs the tool (Wine for
# a cross-built one). execute_process takes CR LF as LF, so that the same
# patterns hold for the text-mode stderr of a Windows program.
cmake_minimum_required(VERSION 3.16)
if(NOT WORKDIR)
  set(WORKDIR ".")
endif()
if(COPY_FROM)
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${COPY_FROM} ${COPY_TO} RESULT_VARIABLE copied)
  if(NOT copied EQUAL 0)
    message(FATAL_ERROR "cannot copy ${COPY_FROM} to ${COPY_TO}")
  endif()
endif()
if(SETUP)
  string(REPLACE "^" ";" steps "${SETUP}")
  foreach(step IN LISTS steps)
    string(REPLACE "|" ";" stepArgs "${step}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E ${stepArgs} WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE done)
    if(NOT done EQUAL 0)
      message(FATAL_ERROR "setup step failed: cmake -E ${step}")
    endif()
  endforeach()
endif()

function(run_vardel argv expectedExit outRegex errRegex notErrRegex)
  string(REPLACE "|" ";" args "${argv}")
  list(REMOVE_ITEM args "")
  # A list drops empty elements: the one empty argument goes in by hand.
  list(FIND args "<empty>" at)
  if(at GREATER -1)
    list(SUBLIST args 0 ${at} before)
    math(EXPR next "${at} + 1")
    set(after)
    list(LENGTH args count)
    if(next LESS count)
      list(SUBLIST args ${next} -1 after)
    endif()
  endif()
  string(REPLACE "|" ";" emulator "${EMULATOR}")
  set(redirect OUTPUT_VARIABLE out)
  if(STDOUT)
    set(redirect OUTPUT_FILE ${STDOUT})
  endif()
  if(at GREATER -1)
    execute_process(COMMAND ${emulator} ${VARDEL} ${before} "" ${after}
      WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE rc ${redirect} ERROR_VARIABLE err)
  else()
    execute_process(COMMAND ${emulator} ${VARDEL} ${args}
      WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE rc ${redirect} ERROR_VARIABLE err)
  endif()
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
if(FILE_SAME)
  string(REPLACE "|" ";" files "${FILE_SAME}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${files}
    WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "files differ: ${files}")
  endif()
endif()
if(FILE_MATCH)
  string(FIND "${FILE_MATCH}" "|" bar)
  string(SUBSTRING "${FILE_MATCH}" 0 ${bar} file)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${FILE_MATCH}" ${bar} -1 regex)
  file(READ ${file} text)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${file} does not match: ${regex}")
  endif()
endif()
if(LF_ONLY)
  file(READ ${LF_ONLY} hex HEX)
  if(hex MATCHES "^(..)*0d")
    message(FATAL_ERROR "${LF_ONLY} holds a carriage return")
  endif()
endif()
if(THEN_ARGS)
  run_vardel("${THEN_ARGS}" 0 "${THEN_OUT}" "" "")
endif()
