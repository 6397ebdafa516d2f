# Tests of the face stage.
set(FACE_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/face)

lumivane_add_test(NAME face_utils_test
  SOURCES ${FACE_TEST_DIR}/geometry_test.cpp ${FACE_TEST_DIR}/filter_test.cpp
          ${FACE_TEST_DIR}/image_util_test.cpp ${FACE_TEST_DIR}/dequant_test.cpp
          ${FACE_TEST_DIR}/diagnostics_test.cpp
  LIBS lumivane_face)

lumivane_add_test(NAME face_detect_test
  SOURCES ${FACE_TEST_DIR}/face_detect_test.cpp
  LIBS lumivane_face stface_fd_api)

lumivane_add_test(NAME face_detect_noopenlog_test
  SOURCES ${FACE_TEST_DIR}/face_detect_noopenlog_test.cpp
  LIBS lumivane_face)
if(TARGET face_detect_noopenlog_test)
  add_dependencies(face_detect_noopenlog_test stface_fd_api_noopenlog)
  target_compile_definitions(face_detect_noopenlog_test PRIVATE
    STFACE_NOOPENLOG_PATH="$<TARGET_FILE:stface_fd_api_noopenlog>")
endif()

if(TARGET vyra_standin AND TARGET lumivane_vyra)
  lumivane_add_test(NAME face_stage_test
    SOURCES ${FACE_TEST_DIR}/face_stage_test.cpp
    LIBS lumivane_face vyra_standin)
  lumivane_add_test(NAME face_models_test
    SOURCES ${FACE_TEST_DIR}/models_test.cpp
    LIBS lumivane_face vyra_standin)
  lumivane_add_test(NAME face_geometry_test
    SOURCES ${FACE_TEST_DIR}/face_geometry_test.cpp
    LIBS lumivane_face vyra_standin stface_fd_api)
  # Its own binary: it replaces the global operator new to fail allocations
  # one after the other.
  lumivane_add_test(NAME face_alloc_failure_test
    SOURCES ${FACE_TEST_DIR}/alloc_failure_test.cpp
    LIBS lumivane_face vyra_standin)
  foreach(t face_stage_test face_models_test face_geometry_test face_alloc_failure_test)
    if(TARGET ${t})
      add_dependencies(${t} lumivane_device_root)
      target_compile_definitions(${t} PRIVATE FACE_TEST_DEVICE_ROOT="${LUMIVANE_DEVICE_ROOT_DIR}")
    endif()
  endforeach()
endif()
