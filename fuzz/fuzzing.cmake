# What a build with MEDIA_AGENT_FUZZ needs before any target is made: clang, and every library
# instrumented for libFuzzer's coverage, with AddressSanitizer and UndefinedBehaviorSanitizer
# ending the run at their first finding.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "MEDIA_AGENT_FUZZ needs clang and libFuzzer: configure with CXX=clang++")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
  -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
