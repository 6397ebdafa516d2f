/*
 * Checks statusToString against a hand-written copy of the SDK status table. kGroups lists each
 * range by its first value and the names of the consecutive values that follow. One test walks the
 * table name by name, another sweeps every value from -2 to 65540 plus the int extremes for a null
 * result, and a third spot-checks enumerator values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "SDKStatusCode.h"

namespace {

// names[i] is the name of the value first + i, so an entry's position in the list sets its value.
struct Group {
  int first;
  std::vector<const char*> names;
};

// The table by groups: values rise by one within a group.
const std::vector<Group> kGroups = {
    {0, {"SDK_SUCCESS", "SDK_INIT_ERROR", "SDK_PROCESS_ERROR", "SDK_UNINIT_ERROR", "SDK_DUMP_ERROR",
         "SDK_OUT_OF_TIME_ERR", "SDK_INVALID_MODEL_ERR", "SDK_DIRECTORY_NOT_FOUND_ERR",
         "SDK_NO_INIT", "SDK_BAD_INDEX"}},
    {16, {"SDK_TYPE_NOT_DEFINE"}},
    {256, {"SDK_FILE_BASE_ERR", "SDK_FILE_OPEN_ERR", "SDK_FILE_READ_ERR", "SDK_FILE_WRITE_ERR",
           "SDK_FILE_SAVE_ERR", "SDK_FILE_CLOSE_ERR", "SDK_FILE_RENAME_ERR", "SDK_FILE_REMOVE_ERR",
           "SDK_FILE_EXIST_ERR", "SDK_FILE_NOT_EXIST_ERR", "SDK_FILE_EMPTY_ERR",
           "SDK_FILE_OUT_OF_SIZE_ERR", "SDK_FILE_NO_READ_PERMISSION_ERR",
           "SDK_FILE_NO_WRITE_PERMISSION_ERR", "SDK_FILE_NO_EXCUTE_PERMISSION_ERR",
           "SDK_FILE_SEEK_ERR", "SDK_FILE_REWIND_ERR"}},
    {512, {"SDK_IMAGE_BASE_ERR", "SDK_IMAGE_FORMAT_ERR", "SDK_IMAGE_SIZE_ERR",
           "SDK_IMAGE_WIDTH_ERR", "SDK_IMAGE_HEIGHT_ERR", "SDK_IMAGE_STRIDE_ERR",
           "SDK_IMAGE_SCANLINE_ERR", "SDK_IMAGE_ORIENTATION_ERR", "SDK_IMAGE_CHANNEL_ERR",
           "SDK_IMAGE_BUFFER_TYPE_ERR", "SDK_IMAGE_BIT_DEPTH_ERR", "SDK_IMAGE_READ_ERR",
           "SDK_IMAGE_SAVE_ERR", "SDK_IMAGE_FORMAT_CVT_ERR", "SDK_IMAGE_RESIZE_ERR",
           "SDK_IMAGE_ROTATE_ERR", "SDK_IMAGE_FLIP_ERR", "SDK_IMAGE_UNKNOW_RESOLUTION"}},
    {768, {"SDK_DATA_BASE_ERR", "SDK_INVALID_ARGUMENT_ERR", "SDK_INPUT_ARGUMENT_ERR",
           "SDK_OUTPUT_ARGUMENT_ERR", "SDK_VALUE_OUT_OF_RANGE_ERR", "SDK_VALUE_ZERO_ERR",
           "SDK_INDEX_OUT_OF_BOUNDS_ERR", "SDK_DATA_TYPE_ERR", "SDK_INVALID_FACEINFO_ERR",
           "SDK_UNDEFINED_ASPECT_RATIO"}},
    {784, {"SDK_UNDEFINED_FXY"}},
    {1024, {"SDK_SYS_BASE_ERR", "SDK_NULL_POINTER_ERR", "SDK_INVALID_HANDLE_ERR",
            "SDK_INPUT_BUFFER_NULL_ERR", "SDK_OUTPUT_BUFFER_NULL_ERR", "SDK_BUFFER_NULL_ERR",
            "SDK_CREATE_THREAD_ERR", "SDK_JOIN_THREAD_ERR", "SDK_EXIT_THREAD_ERR",
            "SDK_CANCEL_THREAD_ERR", "SDK_DETACH_THREAD_ERR", "SDK_SET_THREAD_NAME_ERR",
            "SDK_SET_THREAD_PRIORITY_ERR", "SDK_GET_THREAD_PRIORITY_ERR", "SDK_THREAD_RUNNING",
            "SDK_MEMORY_ALLOCATE_ERR", "SDK_MEMORY_FREE_ERR", "SDK_OUT_OF_MEMORY_ERR",
            "SDK_NOT_FOUND"}},
    {1280, {"SDK_IMAGEALGOAPI_BASE", "SDK_ALGOINITHANDLE_ERROR", "SDK_STARTPROCESS_ERROR",
            "SDK_STOPPROCESS_ERROR", "SDK_GETPROCESSIMAGERESULT_ERROR", "SDK_SETPARAMETERS_ERROR",
            "SDK_PROCESSIMAGE_ERROR", "SDK_SINGLEPROCESSIMAGE_ERROR", "SDK_MULTIPROCESSIMAGE_ERROR",
            "SDK_RELEASEHANDLE_ERROR", "SDK_DUMPIMAGE_ERROR", "SDK_GETMEMORYINFO_ERROR"}},
    {1536, {"SDK_ERR_UNSUPPORT", "SDK_ERR_ZERO_DIVISION"}},
    {1792, {"SDK_MESH_NOT_INIT", "SDK_MESH_HAS_NAN_VALUE", "SDK_MESH_CHECK_FAIL",
            "SDK_MESH_UNDISTORTION_PP", "SDK_MESH_CALC_WI_NULL"}},
    {57344, {"SDK_WARNING_FACE_STR_NULL", "SDK_WARNING_NONE_OBJECT",
             "SDK_WARNING_GET_IMAGE_PROFILE_NULL", "SDK_WARNING_SET_IMAGE_PROFILE_FAIL",
             "SDK_WARNING_NEED_FLAG_IS_0", "SDK_WARNING_ALL_FACE_PROTECT", "SDK_WARNING_FACE_CNT",
             "SDK_WARNING_NOT_SUPPORT_SENSOR_MODE_INIT",
             "SDK_WARNING_NOT_SUPPORT_SENSOR_MODE_PROCESS",
             "SDK_WARNING_NOT_SUPPORT_IMAGE_FORMAT"}},
    {57360, {"SDK_WARNING_NOT_SUPPORT_SET_PARAMS", "SDK_WARNING_NOT_SUPPORT_FUNCTION"}},
    {65534, {"SDK_UNKNOWN_ERR", "SDK_FAILURE"}},
};

TEST(StatusToString, NamesEveryValueOfTheTable) {
  size_t count = 0;
  for (const auto& g : kGroups) {
    for (size_t i = 0; i < g.names.size(); ++i) {
      const int value = g.first + static_cast<int>(i);
      const char* name = statusToString(value);
      ASSERT_NE(name, nullptr) << value;
      EXPECT_STREQ(name, g.names[i]) << value;
      ++count;
    }
  }
  // The groups hold 10+1+17+18+10+1+19+12+2+5+10+2+2 = 109 names, so any name added to or dropped
  // from the table shows here.
  EXPECT_EQ(count, 109u);
}

TEST(StatusToString, EveryOtherValueIsNull) {
  std::set<int> inTable;
  for (const auto& g : kGroups)
    for (size_t i = 0; i < g.names.size(); ++i) inTable.insert(g.first + static_cast<int>(i));
  // The sweep goes past the last code, 65535, so a stray value above the table would be caught.
  for (int v = -2; v <= 65540; ++v)
    if (!inTable.count(v)) {
      ASSERT_EQ(statusToString(v), nullptr) << v;
    }
  // 10, 778 and 57354 each sit one past the end of a group.
  for (int v : {10, 778, 57354, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(statusToString(v), nullptr) << v;
}

TEST(StatusToString, EnumeratorsMatchTheirNames) {
  EXPECT_STREQ(statusToString(SDK_UNDEFINED_FXY), "SDK_UNDEFINED_FXY");
  EXPECT_EQ(SDK_UNDEFINED_FXY, 784);
  EXPECT_EQ(SDK_WARNING_NOT_SUPPORT_SET_PARAMS, 57360);
  // SDK_OUT_OF_MEMORY_ERR is the eighteenth name after 1024, 1024 + 17 = 1041.
  EXPECT_EQ(SDK_OUT_OF_MEMORY_ERR, 1041);
}

}  // namespace
