# Face stage: detector bridge, blur grading, segmentation, restoration, the
# face geometry and blending utilities, and ZEDERuzaRuzuraz which runs them.
set(LUMIVANE_FACE_SOURCES
  ${LUMIVANE_ROOT}/common/utils/RevaVadaUtil.cpp
  ${LUMIVANE_ROOT}/common/utils/FaceKernels.cpp
  ${LUMIVANE_ROOT}/common/utils/OutputDequant.cpp
  ${LUMIVANE_ROOT}/common/utils/FaceDiagnostics.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/faceDetection/faceDet.cpp)
foreach(src
    blurdetect/BlurDetect.cpp
    faceseg/FaceSeg.cpp
    gfpgan/GFPGAN.cpp
    strategy/ZEDERuzaRuzuraz.cpp)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    list(APPEND LUMIVANE_FACE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${src})
  endif()
endforeach()

add_library(lumivane_face STATIC ${LUMIVANE_FACE_SOURCES})
target_include_directories(lumivane_face PUBLIC
  ${LUMIVANE_ROOT}
  ${LUMIVANE_ROOT}/common/utils
  ${CMAKE_CURRENT_SOURCE_DIR}/faceDetection
  ${CMAKE_CURRENT_SOURCE_DIR}/blurdetect
  ${CMAKE_CURRENT_SOURCE_DIR}/faceseg
  ${CMAKE_CURRENT_SOURCE_DIR}/gfpgan
  ${CMAKE_CURRENT_SOURCE_DIR}/strategy)
target_include_directories(lumivane_face SYSTEM PUBLIC /usr/include/eigen3)
target_link_libraries(lumivane_face PUBLIC lumivane_base lumivane_imagekernels ${CMAKE_DL_LIBS})
if(TARGET lumivane_vyra)
  target_link_libraries(lumivane_face PUBLIC lumivane_vyra)
endif()

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/face/FaceTests.cmake)
  include(${CMAKE_CURRENT_SOURCE_DIR}/tests/face/FaceTests.cmake)
endif()
