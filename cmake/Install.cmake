# What `cmake --install` puts under its prefix, in two components:
#   programs     bin/media-agent and bin/media-agent-tool (the tool finds the agent beside it),
#                the licence, and on Windows the protocol section of the README
#   development  the client library of a parent application with its public headers, a CMake
#                package (find_package(MediaAgentClient), target MediaAgent::client) and a
#                pkg-config file (media-agent-client)
# The client library is static, or shared with -DBUILD_SHARED_LIBS=ON; it links the wire records
# of src/protocol (installed beside it as the static media-agent-protocol), whose headers its own
# include.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(_agent_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/media-agent)
set(_agent_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/MediaAgentClient)

install(TARGETS media-agent media-agent-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
# A shared client library lies in lib/ (on Windows beside the programs, where DLLs are found).
if(BUILD_SHARED_LIBS AND NOT WIN32)
  file(RELATIVE_PATH _agent_bin_to_lib ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
    ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(media-agent-tool PROPERTIES INSTALL_RPATH "$ORIGIN/${_agent_bin_to_lib}")
endif()
# A zip holds its documents beside the programs.
if(WIN32)
  set(_agent_doc_dir .)
else()
  set(_agent_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/media-agent)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${_agent_doc_dir} COMPONENT programs)
if(WIN32)
  # The wire format, for whoever writes a parent against the zip's programs.
  file(READ ${PROJECT_SOURCE_DIR}/README.md _agent_readme)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
  string(FIND "${_agent_readme}" "\n## Protocol\n" _agent_start)
  if(_agent_start LESS 0)
    message(FATAL_ERROR "README.md has no Protocol section")
  endif()
  math(EXPR _agent_start "${_agent_start} + 1")
  string(SUBSTRING "${_agent_readme}" ${_agent_start} -1 _agent_protocol)
  string(FIND "${_agent_protocol}" "\n## " _agent_end)
  string(SUBSTRING "${_agent_protocol}" 0 ${_agent_end} _agent_protocol)
  file(WRITE ${PROJECT_BINARY_DIR}/PROTOCOL.md "# media-agent\n\n${_agent_protocol}")
  install(FILES ${PROJECT_BINARY_DIR}/PROTOCOL.md DESTINATION ${_agent_doc_dir} COMPONENT programs)
endif()

set_target_properties(agent_client PROPERTIES OUTPUT_NAME media-agent-client EXPORT_NAME client)
set_target_properties(agent_protocol PROPERTIES OUTPUT_NAME media-agent-protocol EXPORT_NAME protocol)
target_include_directories(agent_client PUBLIC $<INSTALL_INTERFACE:${_agent_include_dir}>)
target_include_directories(agent_protocol PUBLIC $<INSTALL_INTERFACE:${_agent_include_dir}>)
install(TARGETS agent_client agent_protocol EXPORT MediaAgentClientTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/client/ DESTINATION ${_agent_include_dir}/client
  COMPONENT development FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/protocol/ DESTINATION ${_agent_include_dir}/protocol
  COMPONENT development FILES_MATCHING PATTERN "*.h")

install(EXPORT MediaAgentClientTargets NAMESPACE MediaAgent:: DESTINATION ${_agent_package_dir}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/MediaAgentClientConfig.cmake.in
  ${PROJECT_BINARY_DIR}/MediaAgentClientConfig.cmake INSTALL_DESTINATION ${_agent_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/MediaAgentClientConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/MediaAgentClientConfig.cmake
  ${PROJECT_BINARY_DIR}/MediaAgentClientConfigVersion.cmake
  DESTINATION ${_agent_package_dir} COMPONENT development)

# The pkg-config file finds its prefix from where it lies, so the tree may be moved.
file(RELATIVE_PATH _agent_pc_to_prefix ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig
  ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" _agent_pc_to_prefix "${_agent_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/media-agent-client.pc.in ${PROJECT_BINARY_DIR}/media-agent-client.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/media-agent-client.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)
