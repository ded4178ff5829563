# Each folder of src/ is one static library, agent_<folder>; the folders depend on each
# other only in the order that src/CMakeLists.txt adds them.
function(agent_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(agent_${name} STATIC ${ARG_SOURCES})
  target_include_directories(agent_${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)
  target_link_libraries(agent_${name} PUBLIC ${ARG_DEPS})
endfunction()

# One GoogleTest program per area; each test case becomes a CTest test, carrying LABELS when given.
function(agent_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  # Like the program, a MinGW test program carries its runtime, so Wine runs it without a DLL path.
  if(MINGW)
    target_link_options(${name} PRIVATE -static)
  endif()
  if(ARG_LABELS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 PROPERTIES LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30)
  endif()
endfunction()
