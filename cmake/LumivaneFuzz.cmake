# libFuzzer targets for the parsers of outside bytes.
#
#   lumivane_add_fuzzer(NAME <target>
#                       SOURCES <files...>          defines LLVMFuzzerTestOneInput
#                       LIBS <targets...>
#                       CORPUS <seed folder>)
#
# Built only with -DLUMIVANE_BUILD_FUZZ=ON and clang (scripts/fuzz.sh); every
# target of such a build is instrumented so the fuzzer sees the library's
# branches, not only its own. The target `fuzzers` builds them all, and
# fuzzers.list in the build folder names each with its seed folder.
option(LUMIVANE_BUILD_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(LUMIVANE_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "LUMIVANE_BUILD_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
  set_property(GLOBAL PROPERTY LUMIVANE_FUZZERS "")
endif()

function(lumivane_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT LUMIVANE_BUILD_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} EXCLUDE_FROM_ALL ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${F_NAME})
  set_property(GLOBAL APPEND PROPERTY LUMIVANE_FUZZERS "${F_NAME} ${F_CORPUS}")
endfunction()

# Called once at the end of the top-level list file.
function(lumivane_write_fuzzer_list)
  if(NOT LUMIVANE_BUILD_FUZZ)
    return()
  endif()
  get_property(entries GLOBAL PROPERTY LUMIVANE_FUZZERS)
  string(REPLACE ";" "\n" text "${entries}")
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.list "${text}\n")
endfunction()
