# Runs Doxygen on DOXYFILE and fails when it wrote any warning to WARNINGS
# (the Doxyfile's WARN_LOGFILE), printing them.
file(REMOVE ${WARNINGS})
execute_process(COMMAND ${DOXYGEN} ${DOXYFILE} RESULT_VARIABLE status)
set(text "")
if(EXISTS ${WARNINGS})
  file(READ ${WARNINGS} text)
endif()
if(NOT status EQUAL 0 OR NOT text STREQUAL "")
  message(FATAL_ERROR "Doxygen failed (status ${status}); its warnings:\n${text}")
endif()
