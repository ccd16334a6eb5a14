# The install rules of every library, program and header, by component:
#   wrappers  the platform layer and the wrapper library (always)
#   sim       the simulator, the format library under it, the sample project
#             (and on Windows the two COM servers)
#   testing   the fake server and the platform's test hooks
#   trace     the tracing proxy
#   tools     the vardel tool and its man page
# Each of wrappers, sim, testing and trace has an export set of its own,
# which the package config loads when the component is asked for; a new
# component of the package config is one more name in the list below.
#
# A new library is one line where its target is made:
#   vardel_install(sim TARGETS vardel_live HEADERS sim/live/Live.h)
# HEADERS are paths below the source tree; each is installed at the same
# path below the package's include directory.

set(VARDEL_EXPORTED_COMPONENTS wrappers sim testing trace)

# Release builds keep the debug information apart: the installed binaries
# are stripped and name their debug file (.debug/NAME.debug beside them) by
# a debug link, where gdb looks for it.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(vardelSplitDefault ON)
else()
  set(vardelSplitDefault OFF)
endif()
option(VARDEL_SPLIT_DEBUG "Install stripped binaries with their debug information in separate files"
  ${vardelSplitDefault})
unset(vardelSplitDefault)
if(VARDEL_SPLIT_DEBUG AND NOT CMAKE_OBJCOPY)
  message(STATUS "objcopy not found: the installed binaries keep their debug information")
  set(VARDEL_SPLIT_DEBUG OFF)
endif()
if(VARDEL_SPLIT_DEBUG AND VARDEL_INSTALL AND NOT MSVC)
  # Release has no debug information of its own to install beside the
  # binaries; -g does not change the code.
  foreach(config RELEASE MINSIZEREL)
    if(NOT CMAKE_CXX_FLAGS_${config} MATCHES "(^| )-g")
      string(APPEND CMAKE_CXX_FLAGS_${config} " -g")
    endif()
  endforeach()
endif()

# Where each kind of binary goes. Windows looks for DLLs beside the program
# and on PATH, so the DLLs (COM servers too) go to bin/, their import
# libraries to lib/.
if(WIN32)
  set(VARDEL_LIBRARY_INSTALL_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(VARDEL_LIBRARY_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR})
endif()

# vardel_install(COMPONENT [NO_EXPORT] [TARGETS target...] [HEADERS header...])
function(vardel_install component)
  if(NOT VARDEL_INSTALL)
    return()
  endif()
  cmake_parse_arguments(arg "NO_EXPORT" "" "TARGETS;HEADERS" ${ARGN})
  if(arg_TARGETS)
    if(arg_NO_EXPORT)
      set(export "")
    elseif(component IN_LIST VARDEL_EXPORTED_COMPONENTS)
      set(export EXPORT VardelServicesWrappersV07-${component})
    else()
      message(FATAL_ERROR "vardel_install: component ${component} has no export set (NO_EXPORT?)")
    endif()
    install(TARGETS ${arg_TARGETS} ${export}
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component}
      LIBRARY DESTINATION ${VARDEL_LIBRARY_INSTALL_DIR} COMPONENT ${component}
      ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${component})
    foreach(target IN LISTS arg_TARGETS)
      # A shared library finds the project's other libraries beside it
      # (the wrapper library its platform layer), wherever the prefix is.
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "SHARED_LIBRARY" AND NOT WIN32 AND NOT APPLE)
        set_property(TARGET ${target} APPEND PROPERTY INSTALL_RPATH "$ORIGIN")
      endif()
      vardel_install_debug_file(${target} ${component})
    endforeach()
    if(export)
      set_property(GLOBAL APPEND PROPERTY VARDEL_COMPONENT_TARGETS_${component} ${arg_TARGETS})
    endif()
  endif()
  foreach(header IN LISTS arg_HEADERS)
    get_filename_component(dir ${header} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${header}
      DESTINATION ${VARDEL_INCLUDE_INSTALL_DIR}/${dir} COMPONENT ${component})
  endforeach()
endfunction()

# The install-time split of one installed binary (cmake/SplitDebug.cmake),
# right after the binary in its component.
function(vardel_install_debug_file target component)
  if(NOT VARDEL_SPLIT_DEBUG)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" OR (WIN32 AND type STREQUAL "SHARED_LIBRARY"))
    set(dir ${CMAKE_INSTALL_BINDIR})
  elseif(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
    set(dir ${VARDEL_LIBRARY_INSTALL_DIR})
  else()
    return()  # a static library keeps its debug information for its users' builds
  endif()
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  # Compressed debug sections: ELF only.
  if(WIN32)
    set(compress OFF)
  else()
    set(compress ON)
  endif()
  install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" -DOBJCOPY=${CMAKE_OBJCOPY} -DCOMPRESS=${compress}
    \"-DBINARY=${dir}/$<TARGET_FILE_NAME:${target}>\" -P \"${PROJECT_SOURCE_DIR}/cmake/SplitDebug.cmake\"
    COMMAND_ERROR_IS_FATAL ANY)" COMPONENT ${component})
endfunction()

# The package files, once every component has added its targets: one
# targets file per component, and the config that loads them.
function(vardel_install_package)
  if(NOT VARDEL_INSTALL)
    return()
  endif()
  foreach(component IN LISTS VARDEL_EXPORTED_COMPONENTS)
    # A component whose libraries this build does not make (no pugixml: no
    # simulator) has no export set.
    get_property(targets GLOBAL PROPERTY VARDEL_COMPONENT_TARGETS_${component})
    if(NOT targets)
      continue()
    endif()
    install(EXPORT VardelServicesWrappersV07-${component}
      NAMESPACE VardelServicesWrappersV07::
      FILE VardelServicesWrappersV07-${component}-targets.cmake
      DESTINATION ${VARDEL_CMAKE_INSTALL_DIR} COMPONENT ${component})
  endforeach()
  include(CMakePackageConfigHelpers)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VardelServicesWrappersV07Config.cmake.in
    ${PROJECT_BINARY_DIR}/VardelServicesWrappersV07Config.cmake
    INSTALL_DESTINATION ${VARDEL_CMAKE_INSTALL_DIR}
    PATH_VARS VARDEL_SAMPLES_INSTALL_DIR)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/VardelServicesWrappersV07ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES
    ${PROJECT_BINARY_DIR}/VardelServicesWrappersV07Config.cmake
    ${PROJECT_BINARY_DIR}/VardelServicesWrappersV07ConfigVersion.cmake
    DESTINATION ${VARDEL_CMAKE_INSTALL_DIR} COMPONENT wrappers)
endfunction()
