# Gallery entry, request road and background super-resolution; the product
# shared library libQXAlgoCamLumivane.so.
set(GALLERY_DIR ${CMAKE_CURRENT_SOURCE_DIR})

# Pieces without engine or runtime: tile grid, overlap merge, 10-bit
# conversion, the pipeline's kernel calls.
add_library(lumivane_gallery_core STATIC
  ${GALLERY_DIR}/BGSR/TileGrid.cpp
  ${GALLERY_DIR}/BGSR/PatchMerge.cpp
  ${GALLERY_DIR}/BGSR/RGBA1010102.cpp
  ${GALLERY_DIR}/BGSR/BgsrKernels.cpp
  ${GALLERY_DIR}/BGSR/FramePasses.cpp)
target_include_directories(lumivane_gallery_core PUBLIC
  ${GALLERY_DIR}/BGSR
  ${GALLERY_DIR}/strategy)
target_link_libraries(lumivane_gallery_core PUBLIC lumivane_base lumivane_imagekernels Threads::Threads)
set_target_properties(lumivane_gallery_core PROPERTIES POSITION_INDEPENDENT_CODE ON)

set(GALLERY_FULL_DEPS lumivane_workflow lumivane_vyra lumivane_face)
set(GALLERY_FULL ON)
foreach(dep ${GALLERY_FULL_DEPS})
  if(NOT TARGET ${dep})
    set(GALLERY_FULL OFF)
  endif()
endforeach()

if(GALLERY_FULL)
  add_library(lumivane_gallery STATIC
    ${GALLERY_DIR}/vexaRevaVadaROVIRidurir.cpp
    ${GALLERY_DIR}/strategy/ROVIRidurir.cpp
    ${GALLERY_DIR}/BGSR/BGSR.cpp
    ${GALLERY_DIR}/ops/cpu/CPUPatchOps.cpp
    ${GALLERY_DIR}/ops/npu/NPUPatchInferenceOp.cpp)
  target_include_directories(lumivane_gallery PUBLIC
    ${GALLERY_DIR}
    ${GALLERY_DIR}/ops/cpu
    ${GALLERY_DIR}/ops/npu)
  target_link_libraries(lumivane_gallery PUBLIC lumivane_gallery_core ${GALLERY_FULL_DEPS} lumivane_base
    lumivane_imagekernels lumivane_platform ${CMAKE_DL_LIBS} Threads::Threads)
  set_target_properties(lumivane_gallery PROPERTIES POSITION_INDEPENDENT_CODE ON)

  set(product_archives lumivane_gallery lumivane_gallery_core)
  foreach(t lumivane_face lumivane_vyra lumivane_ocl lumivane_workflow lumivane_base)
    if(TARGET ${t})
      list(APPEND product_archives ${t})
    endif()
  endforeach()
  list(JOIN product_archives "," product_list)
  # The product holds every archive whole so that all exported names exist.
  add_library(QXAlgoCamLumivane SHARED ${GALLERY_DIR}/vexaRevaVadaROVIRidurir.h)
  set_target_properties(QXAlgoCamLumivane PROPERTIES LINKER_LANGUAGE CXX
    C_VISIBILITY_PRESET default CXX_VISIBILITY_PRESET default)
  target_link_libraries(QXAlgoCamLumivane PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,${product_list}>"
    lumivane_platform ${CMAKE_DL_LIBS} Threads::Threads)
  # The archives also come in as plain dependencies of one another.
  target_link_options(QXAlgoCamLumivane PRIVATE -Wl,--no-undefined)
  set_property(TARGET QXAlgoCamLumivane PROPERTY LINK_LIBRARY_OVERRIDE "WHOLE_ARCHIVE,${product_list}")
  target_include_directories(QXAlgoCamLumivane INTERFACE ${GALLERY_DIR})
endif()

if(LUMIVANE_BUILD_TESTS AND EXISTS ${GALLERY_DIR}/tests/gallery/CMakeLists.txt)
  add_subdirectory(${GALLERY_DIR}/tests/gallery ${CMAKE_CURRENT_BINARY_DIR}/tests/gallery)
endif()
