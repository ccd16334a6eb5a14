# The downloadable packages, one cpack command each (from the build folder):
#   Linux:   cpack -G TGZ    cpack -G DEB
#   Windows: cpack -G ZIP    (a MinGW build; README-Windows.txt inside)
# Each holds everything `cmake --install` installs, the debug files beside
# the stripped binaries included.
set(CPACK_PACKAGE_NAME VardelServicesWrappersV07)
set(CPACK_PACKAGE_VENDOR "VardelServicesWrappersV07 developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Automation wrapper classes of the services server, with its simulator and the vardel tool")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY VardelServicesWrappersV07)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_STRIP_FILES OFF)  # the install rules strip, and keep the debug files
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_SYSTEM_NAME Linux-${CMAKE_SYSTEM_PROCESSOR})
endif()

# Debian: a development package (headers, libraries, package files) with
# the tool. The libraries' and the tool's run-time dependencies come from
# dpkg-shlibdeps; pugixml's development files are needed by every build
# that links the simulator (package config and pkg-config file).
set(CPACK_DEBIAN_PACKAGE_NAME vardelserviceswrappersv07)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "VardelServicesWrappersV07 developers <developers@vardel.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpugixml-dev")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkg-config, cmake")

include(CPack)
