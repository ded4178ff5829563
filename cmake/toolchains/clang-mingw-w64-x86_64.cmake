# Cross-build of the Windows program with clang against Debian's mingw-w64 headers and libraries
# (posix threads), for clang's diagnostics on the Windows code. Clang 14 does not find the MinGW
# GCC's C++ library by itself, so its headers are named here, and the static winpthread library
# follows libstdc++ on the link line.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_agent_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${_agent_mingw})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${_agent_mingw})
set(CMAKE_RC_COMPILER ${_agent_mingw}-windres)

file(GLOB _agent_mingw_gcc LIST_DIRECTORIES true /usr/lib/gcc/${_agent_mingw}/*-posix)
list(SORT _agent_mingw_gcc COMPARE NATURAL ORDER DESCENDING)
list(GET _agent_mingw_gcc 0 _agent_mingw_gcc)
set(_agent_cxx_headers ${_agent_mingw_gcc}/include/c++)
# GCC's C++ library on MinGW keeps its thread-local variables (std::call_once's) in emulated TLS.
set(CMAKE_CXX_FLAGS_INIT "-femulated-tls -nostdinc++ -isystem ${_agent_cxx_headers} \
-isystem ${_agent_cxx_headers}/${_agent_mingw} -isystem ${_agent_cxx_headers}/backward")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${_agent_mingw_gcc} -Wno-unused-command-line-argument")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lstdc++ -lwinpthread")

set(CMAKE_FIND_ROOT_PATH /usr/${_agent_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
