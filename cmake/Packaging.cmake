# The packages of the programs (the `programs` component of cmake/Install.cmake), made by
# `cpack` in a build directory: on Linux a Debian package whose dependencies dpkg-shlibdeps reads
# off the programs' shared libraries, for Windows a zip of the agent, the tool, the licence and
# the protocol. scripts/package.sh makes all of them.
set(CPACK_PACKAGE_NAME media-agent)
set(CPACK_PACKAGE_VENDOR "media-agent developers")
set(CPACK_PACKAGE_CONTACT "media-agent developers <media-agent@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Screen capture, H.264 encoding and rendering child process")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};programs;/")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
# Packing needs only the programs built (scripts/package.sh builds them), not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_agent_windows_arch x86_64)
  else()
    set(_agent_windows_arch i686)
  endif()
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-${_agent_windows_arch})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION video)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The tool's `record --png` runs the ffmpeg program; everything else runs without it.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
endif()

include(CPack)
