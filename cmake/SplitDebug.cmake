# Moves the debug information of an installed binary into a file of its own:
#   cmake -DOBJCOPY=objcopy -DBINARY=<installed file> [-DCOMPRESS=ON] -P SplitDebug.cmake
# The binary is stripped and names .debug/<its name>.debug, where gdb looks
# for it (the directory of the binary, then its .debug folder). COMPRESS:
# the debug file's sections are compressed (ELF only).
get_filename_component(dir "${BINARY}" DIRECTORY)
get_filename_component(name "${BINARY}" NAME)
set(debugFile "${dir}/.debug/${name}.debug")
file(MAKE_DIRECTORY "${dir}/.debug")
message(STATUS "Splitting debug information: ${debugFile}")
set(compress "")
if(COMPRESS)
  set(compress --compress-debug-sections=zlib)
endif()
execute_process(COMMAND "${OBJCOPY}" --only-keep-debug ${compress} "${BINARY}" "${debugFile}"
                COMMAND_ERROR_IS_FATAL ANY)
# The link names the file and carries its checksum; objcopy reads it from
# where it lies, so it runs in the binary's folder.
execute_process(COMMAND "${OBJCOPY}" --strip-unneeded "--add-gnu-debuglink=.debug/${name}.debug"
                        "${name}" WORKING_DIRECTORY "${dir}" COMMAND_ERROR_IS_FATAL ANY)
