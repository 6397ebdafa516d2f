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
  enable_testing()
endif()

set(LUMIVANE_DEVICE_ROOT_DIR ${CMAKE_BINARY_DIR}/device_root)

# A leg that runs only some labels (the ThreadSanitizer leg runs "threads")
# need not build the other test binaries at all.
set(LUMIVANE_TEST_LABEL "" CACHE STRING "Build only the tests that carry this label (empty: all)")

function(lumivane_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT LUMIVANE_BUILD_TESTS)
    return()
  endif()
  set(env "LUMIVANE_DEVICE_ROOT=${LUMIVANE_DEVICE_ROOT_DIR}" "EGL_PLATFORM=surfaceless" ${T_ENVIRONMENT})
  set(labels ${T_LABELS})
  if(NOT labels)
    set(labels "unit")
  endif()
  # The target always exists (folders may add properties to it); a filtered
  # one is left out of the default build and of CTest.
  set(skip FALSE)
  if(LUMIVANE_TEST_LABEL AND NOT LUMIVANE_TEST_LABEL IN_LIST labels)
    set(skip TRUE)
  endif()
  if(skip)
    add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
  else()
    add_executable(${T_NAME} ${T_SOURCES})
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(LUMIVANE_SANITIZE STREQUAL "address")
    target_sources(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/PinGlDriver.cpp)
    target_link_libraries(${T_NAME} PRIVATE ${CMAKE_DL_LIBS})
  endif()
  # Test helpers every subsystem shares (guard-page buffers, ...).
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  if(skip)
    return()
  endif()
  # One CTest entry per binary: a process per test case costs far more than
  # the cases themselves (above all under qemu and the sanitizers).
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${labels}" ENVIRONMENT "${env}" TIMEOUT 1200)
endfunction()
