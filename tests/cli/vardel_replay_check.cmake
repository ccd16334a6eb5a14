# A command recorded, then replayed with its project file moved away: the
# replay prints what the recorded run printed and exits as it did.
#   cmake -DVARDEL=path -DSAMPLE=file -DSCRATCH=dir -DARGS=a|b|c
#         [-DREPLAY_OPTIONS=a|b] [-DTHEN_ARGS=a|b -DTHEN_EXIT=n -DTHEN_ERR=regex]
#         [-DVERIFY=1] [-DEDIT=regex|replacement [-DEDIT_OUT=regex]
#         [-DEDITED_EXIT=n -DEDITED_ERR=regex]]
#         [-DRECORDING=file] [-DEMULATOR=cmd|arg...] -P vardel_replay_check.cmake
# ARGS name the project as samples/line3.vdx, a copy of SAMPLE in SCRATCH,
# where the tool runs. RECORDING: replay this file instead of recording one
# (the command's output on the simulator is what the replay must print).
# THEN_ARGS: a second replay of other arguments, which must exit THEN_EXIT
# with stderr matching THEN_ERR. VERIFY: with the project back, vardel
# verify finds no difference. EDIT: the recording with the first match of
# regex replaced, which verify must report (stdout matching EDIT_OUT, exit 1),
# and whose replay must exit EDITED_EXIT with stderr matching EDITED_ERR.
cmake_minimum_required(VERSION 3.16)
string(REPLACE "|" ";" emulator "${EMULATOR}")

function(run name argv expectedExit)
  string(REPLACE "|" ";" args "${argv}")
  execute_process(COMMAND ${emulator} ${VARDEL} ${args} WORKING_DIRECTORY ${SCRATCH}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  list(JOIN args " " shown)
  message("$ vardel ${shown}\n--- stdout\n${out}--- stderr\n${err}--- exit ${rc}")
  if(NOT rc STREQUAL "${expectedExit}")
    message(FATAL_ERROR "${name}: exit status ${rc}, expected ${expectedExit}")
  endif()
  set(${name}_out "${out}" PARENT_SCOPE)
  set(${name}_err "${err}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/samples)
set(project ${SCRATCH}/samples/line3.vdx)
file(COPY ${SAMPLE} DESTINATION ${SCRATCH}/samples)
if(RECORDING)
  run(recorded "${ARGS}" 0)  # what the command prints on the simulator now
  file(READ ${RECORDING} stored)
  file(WRITE ${SCRATCH}/r.jsonl "${stored}")
else()
  run(recorded "--record|r.jsonl|${ARGS}" 0)
endif()
file(REMOVE ${project})  # moved away: the replay needs no project file

set(replayArgs "--replay|r.jsonl")
if(REPLAY_OPTIONS)
  string(APPEND replayArgs "|${REPLAY_OPTIONS}")
endif()
run(replayed "${replayArgs}|${ARGS}" 0)
if(NOT replayed_out STREQUAL recorded_out)
  message(FATAL_ERROR "the replay printed otherwise than the recorded run")
endif()
if(EXPECTED_OUT AND NOT replayed_out MATCHES "${EXPECTED_OUT}")
  message(FATAL_ERROR "the replay's stdout does not match: ${EXPECTED_OUT}")
endif()

if(THEN_ARGS)
  run(then "${replayArgs}|${THEN_ARGS}" ${THEN_EXIT})
  if(NOT then_err MATCHES "${THEN_ERR}")
    message(FATAL_ERROR "stderr does not match: ${THEN_ERR}")
  endif()
endif()

if(VERIFY OR EDIT)
  file(COPY ${SAMPLE} DESTINATION ${SCRATCH}/samples)
endif()
if(VERIFY)
  run(verified "verify|r.jsonl" 0)
  if(NOT verified_err MATCHES "no difference")
    message(FATAL_ERROR "verify did not report agreement")
  endif()
endif()
if(EDIT)
  string(FIND "${EDIT}" "|" bar)
  string(SUBSTRING "${EDIT}" 0 ${bar} regex)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${EDIT}" ${bar} -1 replacement)
  file(READ ${SCRATCH}/r.jsonl text)
  string(REGEX MATCH "${regex}" found "${text}")
  if(NOT found)
    message(FATAL_ERROR "the recording holds nothing that matches ${regex}")
  endif()
  string(FIND "${text}" "${found}" at)
  string(LENGTH "${found}" length)
  string(SUBSTRING "${text}" 0 ${at} before)
  math(EXPR after "${at} + ${length}")
  string(SUBSTRING "${text}" ${after} -1 rest)
  file(WRITE ${SCRATCH}/edited.jsonl "${before}${replacement}${rest}")
  if(EDIT_OUT)
    run(edited "verify|edited.jsonl" 1)
    if(NOT edited_out MATCHES "${EDIT_OUT}")
      message(FATAL_ERROR "verify's report does not match: ${EDIT_OUT}")
    endif()
  endif()
  if(EDITED_EXIT)
    file(REMOVE ${project})
    run(faulted "--replay|edited.jsonl|${ARGS}" ${EDITED_EXIT})
    if(NOT faulted_err MATCHES "${EDITED_ERR}")
      message(FATAL_ERROR "the edited replay's stderr does not match: ${EDITED_ERR}")
    endif()
  endif()
endif()
