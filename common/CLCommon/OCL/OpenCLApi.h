// The OpenCL host interface as this library uses it: the Khronos headers at
// OpenCL 3.0 with the deprecated entry points still declared, plus the
// Qualcomm recording entry points, which the Khronos headers lack.
#pragma once

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 300
#endif
#ifndef CL_USE_DEPRECATED_OPENCL_1_1_APIS
#define CL_USE_DEPRECATED_OPENCL_1_1_APIS
#endif
#ifndef CL_USE_DEPRECATED_OPENCL_1_2_APIS
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#endif
#ifndef CL_USE_DEPRECATED_OPENCL_2_0_APIS
#define CL_USE_DEPRECATED_OPENCL_2_0_APIS
#endif

#include <CL/cl.h>
#include <CL/cl_ext.h>

// Context priority hint of Qualcomm devices (cl_qcom_priority_hint).
#ifndef CL_CONTEXT_PRIORITY_HINT_QCOM
#define CL_CONTEXT_PRIORITY_HINT_QCOM 0x40C9
#endif
#ifndef CL_PRIORITY_HINT_LOW_QCOM
#define CL_PRIORITY_HINT_LOW_QCOM 0x40CC
#endif

// Qualcomm recordings (cl_qcom_recordable_queues). Only the widths matter to
// a forwarder: every argument is a handle, a pointer or a size, except the
// event count, which is 32 bits wide.
typedef struct _cl_recording_qcom* cl_recording_qcom;

#ifdef __cplusplus
extern "C" {
#endif

extern CL_API_ENTRY cl_recording_qcom CL_API_CALL clNewRecordingQCOM(cl_command_queue command_queue,
                                                                     cl_int* errcode_ret);
extern CL_API_ENTRY cl_int CL_API_CALL clEndRecordingQCOM(cl_recording_qcom recording);
extern CL_API_ENTRY cl_int CL_API_CALL clReleaseRecordingQCOM(cl_recording_qcom recording);
extern CL_API_ENTRY cl_int CL_API_CALL clRetainRecordingQCOM(cl_recording_qcom recording);
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueRecordingQCOM(
    cl_command_queue command_queue, cl_recording_qcom recording, size_t num_args,
    const void* arg_array, size_t num_global_offsets, const void* global_offset_array,
    size_t num_global_workgroups, const void* global_workgroup_array, size_t num_local_workgroups,
    const void* local_workgroup_array, cl_uint num_events_in_wait_list,
    const cl_event* event_wait_list, cl_event* event);
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueRecordingSVMQCOM(
    cl_command_queue command_queue, cl_recording_qcom recording, size_t num_args,
    const void* arg_array, size_t num_svm_args, const void* arg_svm_array,
    size_t num_global_offsets, const void* global_offset_array, size_t num_global_workgroups,
    const void* global_workgroup_array, size_t num_local_workgroups,
    const void* local_workgroup_array, size_t num_non_arg_objs, const void* non_arg_obj_array,
    cl_uint num_events_in_wait_list, const cl_event* event_wait_list, cl_event* event);

#ifdef __cplusplus
}
#endif
