# Tests of the face stage.
set(FACE_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/face)

lumivane_add_test(NAME face_utils_test
  SOURCES ${FACE_TEST_DIR}/geometry_test.cpp ${FACE_TEST_DIR}/filter_test.cpp
          ${FACE_TEST_DIR}/image_util_test.cpp ${FACE_TEST_DIR}/dequant_test.cpp
  LIBS lumivane_face)

lumivane_add_test(NAME face_detect_test
  SOURCES ${FACE_TEST_DIR}/face_detect_test.cpp
  LIBS lumivane_face stface_fd_api)

lumivane_add_test(NAME face_detect_noopenlog_test
  SOURCES ${FACE_TEST_DIR}/face_detect_noopenlog_test.cpp
  LIBS lumivane_face
  ENVIRONMENT LD_LIBRARY_PATH=${LUMIVANE_OUT}/facedetect_noopenlog)
add_dependencies(face_detect_noopenlog_test stface_fd_api_noopenlog)
