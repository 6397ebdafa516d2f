# Test registration shared by every subsystem.
#
#   lumivane_add_test(NAME <target>
#                     SOURCES <files...>
#                     LIBS <targets...>
#                     [LABELS <labels...>]        e.g. "threads" runs it in the TSan leg
#                     [ENVIRONMENT <VAR=value...>])
#
# Every test gets LUMIVANE_DEVICE_ROOT pointing at the build's device root and
# EGL_PLATFORM=surfaceless.
if(LUMIVANE_BUILD_TESTS)
  if(CMAKE_CROSSCOMPILING)
    # Debian's googletest sources, built for the target architecture.
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    foreach(lib gtest gtest_main gmock gmock_main)
      if(NOT TARGET GTest::${lib})
        add_library(GTest::${lib} ALIAS ${lib})
      endif()
    endforeach()
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
  enable_testing()
endif()

set(LUMIVANE_DEVICE_ROOT_DIR ${CMAKE_BINARY_DIR}/device_root)

function(lumivane_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT LUMIVANE_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set(env "LUMIVANE_DEVICE_ROOT=${LUMIVANE_DEVICE_ROOT_DIR}" "EGL_PLATFORM=surfaceless" ${T_ENVIRONMENT})
  set(labels ${T_LABELS})
  if(NOT labels)
    set(labels "unit")
  endif()
  # gtest_discover_tests flattens list-valued PROPERTIES, so only the first
  # ENVIRONMENT entry would survive: run each test (and its discovery) through
  # "cmake -E env" instead, in front of the cross emulator when there is one.
  set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env ${env} ${CMAKE_CROSSCOMPILING_EMULATOR})
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${labels}" TIMEOUT 600)
endfunction()
