// The OpenCL entry points that the library exports and forwards, with their
// result and parameter types, in the order of the fields of
// MurelOCL::OpenCLSymbols. X(result, name, parameter types...) is expanded once
// per entry. MUREL_OCL_PARAMS and MUREL_OCL_ARGS turn a list of types into a
// parameter list with generated names and the matching argument list, so a
// forwarder cannot pass its arguments in another order than it took them.
#pragma once

#include "OpenCLApi.h"

namespace MurelOCL {
// The callback types get names because MUREL_OCL_PARAMS writes each type as "type aN": a
// function-pointer type written out in full cannot be followed by a name that way, while a single
// typedef name can. The list names them qualified, so it expands the same outside the namespace.
typedef void(CL_CALLBACK* BuildNotify)(cl_program, void*);
// Matches the pfn_notify of clCreateContext and clCreateContextFromType.
typedef void(CL_CALLBACK* ContextNotify)(const char*, const void*, size_t, void*);
// Matches the pfn_free_func of clEnqueueSVMFree.
typedef void(CL_CALLBACK* SvmFreeNotify)(cl_command_queue, cl_uint, void**, void*);
}  // namespace MurelOCL

// The number of X entries in MUREL_OCL_ENTRIES below, 75 as listed; it is a plain literal, so
// adding or removing an entry needs it changed by hand.
#define MUREL_OCL_ENTRY_COUNT 75

// Each entry is expanded by the X it is given, e.g. one field per entry of
// MurelOCL::OpenCLSymbols, in this order. The result type decides what MurelOCL::failedEntryResult
// answers: cl_int entries get the code, object and pointer entries get null with the code stored
// through a trailing cl_int*, and clSVMFree, the only void one, gets nothing. clSVMAlloc returns a
// pointer but has no cl_int* last, so its failure only yields null. The longest entry has 17
// parameter types, the most the counting macros handle.
#define MUREL_OCL_ENTRIES(X) \
  X(cl_int, clGetPlatformIDs, cl_uint, cl_platform_id*, cl_uint*) \
  X(cl_int, clGetPlatformInfo, cl_platform_id, cl_platform_info, size_t, void*, size_t*) \
  X(cl_int, clBuildProgram, cl_program, cl_uint, const cl_device_id*, const char*, MurelOCL::BuildNotify, void*) \
  X(cl_int, clEnqueueNDRangeKernel, cl_command_queue, cl_kernel, cl_uint, const size_t*, const size_t*, const size_t*, cl_uint, const cl_event*, cl_event*) \
  X(cl_int, clSetKernelArg, cl_kernel, cl_uint, size_t, const void*) \
  X(cl_int, clReleaseKernel, cl_kernel) \
  X(cl_program, clCreateProgramWithSource, cl_context, cl_uint, const char**, const size_t*, cl_int*) \
  X(cl_mem, clCreateBuffer, cl_context, cl_mem_flags, size_t, void*, cl_int*) \
  X(cl_mem, clCreateImage, cl_context, cl_mem_flags, const cl_image_format*, const cl_image_desc*, void*, cl_int*) \
  X(cl_mem, clCreateImage2D, cl_context, cl_mem_flags, const cl_image_format*, size_t, size_t, size_t, void*, cl_int*) \
  X(cl_int, clRetainKernel, cl_kernel) \
  X(cl_kernel, clCreateKernel, cl_program, const char*, cl_int*) \
  X(cl_int, clGetProgramInfo, cl_program, cl_program_info, size_t, void*, size_t*) \
  X(cl_int, clFlush, cl_command_queue) \
  X(cl_int, clFinish, cl_command_queue) \
  X(cl_int, clReleaseProgram, cl_program) \
  X(cl_int, clRetainContext, cl_context) \
  X(cl_int, clGetContextInfo, cl_context, cl_context_info, size_t, void*, size_t*) \
  X(cl_program, clCreateProgramWithBinary, cl_context, cl_uint, const cl_device_id*, const size_t*, const unsigned char**, cl_int*, cl_int*) \
  X(cl_command_queue, clCreateCommandQueue, cl_context, cl_device_id, cl_command_queue_properties, cl_int*) \
  X(cl_int, clReleaseCommandQueue, cl_command_queue) \
  X(void*, clEnqueueMapBuffer, cl_command_queue, cl_mem, cl_bool, cl_map_flags, size_t, size_t, cl_uint, const cl_event*, cl_event*, cl_int*) \
  X(void*, clEnqueueMapImage, cl_command_queue, cl_mem, cl_bool, cl_map_flags, const size_t*, const size_t*, size_t*, size_t*, cl_uint, const cl_event*, cl_event*, cl_int*) \
  X(cl_int, clEnqueueCopyImage, cl_command_queue, cl_mem, cl_mem, const size_t*, const size_t*, const size_t*, cl_uint, const cl_event*, cl_event*) \
  X(cl_int, clRetainProgram, cl_program) \
  X(cl_int, clGetProgramBuildInfo, cl_program, cl_device_id, cl_program_build_info, size_t, void*, size_t*) \
  X(cl_int, clEnqueueReadBuffer, cl_command_queue, cl_mem, cl_bool, size_t, size_t, void*, cl_uint, const cl_event*, cl_event*) \
  X(cl_int, clEnqueueWriteBuffer, cl_command_queue, cl_mem, cl_bool, size_t, size_t, const void*, cl_uint, const cl_event*, cl_event*) \
  X(cl_int, clWaitForEvents, cl_uint, const cl_event*) \
  X(cl_int, clReleaseEvent, cl_event) \
  X(cl_context, clCreateContext, const cl_context_properties*, cl_uint, const cl_device_id*, MurelOCL::ContextNotify, void*, cl_int*) \
  X(cl_context, clCreateContextFromType, const cl_context_properties*, cl_device_type, MurelOCL::ContextNotify, void*, cl_int*) \
  X(cl_int, clReleaseContext, cl_context) \
  X(cl_int, clRetainCommandQueue, cl_command_queue) \
  X(cl_int, clEnqueueUnmapMemObject, cl_command_queue, cl_mem, void*, cl_uint, const cl_event*, cl_event*) \
  X(cl_int, clRetainMemObject, cl_mem) \
  X(cl_int, clReleaseMemObject, cl_mem) \
  X(cl_int, clGetDeviceInfo, cl_device_id, cl_device_info, size_t, void*, size_t*) \
  X(cl_int, clGetDeviceIDs, cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*) \
  X(cl_int, clRetainDevice, cl_device_id) \
  X(cl_int, clReleaseDevice, cl_device_id) \
  X(cl_int, clRetainEvent, cl_event) \
  X(cl_int, clGetKernelWorkGroupInfo, cl_kernel, cl_device_id, cl_kernel_work_group_info, size_t, void*, size_t*) \
  X(cl_int, clGetEventInfo, cl_event, cl_event_info, size_t, void*, size_t*) \
  X(cl_int, clGetEventProfilingInfo, cl_event, cl_profiling_info, size_t, void*, size_t*) \
  X(cl_int, clGetImageInfo, cl_mem, cl_image_info, size_t, void*, size_t*) \
  X(cl_int, clGetDeviceImageInfoQCOM, cl_device_id, size_t, size_t, const cl_image_format*, cl_image_pitch_info_qcom, size_t, void*, size_t*) \
  X(cl_int, clEnqueueCopyBuffer, cl_command_queue, cl_mem, cl_mem, size_t, size_t, size_t, cl_uint, const cl_event*, cl_event*) \
  X(cl_sampler, clCreateSampler, cl_context, cl_bool, cl_addressing_mode, cl_filter_mode, cl_int*) \
  X(cl_int, clReleaseSampler, cl_sampler) \
  X(cl_int, clGetMemObjectInfo, cl_mem, cl_mem_info, size_t, void*, size_t*) \
  X(cl_int, clEnqueueReadImage, cl_command_queue, cl_mem, cl_bool, const size_t*, const size_t*, size_t, size_t, void*, cl_uint, const cl_event*, cl_event*) \
  X(cl_int, clEnqueueWriteImage, cl_command_queue, cl_mem, cl_bool, const size_t*, const size_t*, size_t, size_t, const void*, cl_uint, const cl_event*, cl_event*) \
  X(cl_int, clEnqueueFillImage, cl_command_queue, cl_mem, const void*, const size_t*, const size_t*, cl_uint, const cl_event*, cl_event*) \
  X(cl_mem, clCreateSubBuffer, cl_mem, cl_mem_flags, cl_buffer_create_type, const void*, cl_int*) \
  X(cl_int, clGetCommandQueueInfo, cl_command_queue, cl_command_queue_info, size_t, void*, size_t*) \
  X(cl_mem, clImportMemoryARM, cl_context, cl_mem_flags, const cl_import_properties_arm*, void*, size_t, cl_int*) \
  X(cl_command_queue, clCreateCommandQueueWithProperties, cl_context, cl_device_id, const cl_queue_properties*, cl_int*) \
  X(void*, clSVMAlloc, cl_context, cl_svm_mem_flags, size_t, cl_uint) \
  X(void, clSVMFree, cl_context, void*) \
  X(cl_int, clSetKernelArgSVMPointer, cl_kernel, cl_uint, const void*) \
  X(cl_int, clEnqueueSVMFree, cl_command_queue, cl_uint, void**, MurelOCL::SvmFreeNotify, void*, cl_uint, const cl_event*, cl_event*) \
  X(cl_int, clEnqueueSVMMemcpy, cl_command_queue, cl_bool, void*, const void*, size_t, cl_uint, const cl_event*, cl_event*) \
  X(cl_int, clEnqueueSVMMemFill, cl_command_queue, void*, const void*, size_t, size_t, cl_uint, const cl_event*, cl_event*) \
  X(cl_int, clEnqueueSVMMap, cl_command_queue, cl_bool, cl_map_flags, void*, size_t, cl_uint, const cl_event*, cl_event*) \
  X(cl_int, clEnqueueSVMUnmap, cl_command_queue, void*, cl_uint, const cl_event*, cl_event*) \
  X(cl_int, clEnqueueFillBuffer, cl_command_queue, cl_mem, const void*, size_t, size_t, size_t, cl_uint, const cl_event*, cl_event*) \
  X(cl_mem, clCreateBufferWithProperties, cl_context, const cl_mem_properties*, cl_mem_flags, size_t, void*, cl_int*) \
  X(cl_mem, clCreateImageWithProperties, cl_context, const cl_mem_properties*, cl_mem_flags, const cl_image_format*, const cl_image_desc*, void*, cl_int*) \
  X(cl_recording_qcom, clNewRecordingQCOM, cl_command_queue, cl_int*) \
  X(cl_int, clEndRecordingQCOM, cl_recording_qcom) \
  X(cl_int, clReleaseRecordingQCOM, cl_recording_qcom) \
  X(cl_int, clRetainRecordingQCOM, cl_recording_qcom) \
  X(cl_int, clEnqueueRecordingQCOM, cl_command_queue, cl_recording_qcom, size_t, const void*, size_t, const void*, size_t, const void*, size_t, const void*, cl_uint, const cl_event*, cl_event*) \
  X(cl_int, clEnqueueRecordingSVMQCOM, cl_command_queue, cl_recording_qcom, size_t, const void*, size_t, const void*, size_t, const void*, size_t, const void*, size_t, const void*, size_t, const void*, cl_uint, const cl_event*, cl_event*)

// Two levels so that MUREL_OCL_COUNT(...) is expanded to its number before ## pastes it: an
// operand of ## is not expanded, so a one-level paste would join the prefix to the token
// MUREL_OCL_COUNT instead.
#define MUREL_OCL_CAT_(a, b) a##b
#define MUREL_OCL_CAT(a, b) MUREL_OCL_CAT_(a, b)
// The types come first and push the descending list 17 to 0 right, so the eighteenth argument, n,
// is the number of types; e.g. three types put 17, 16, ... at positions 4 onward and 3 lands at
// position 18.
#define MUREL_OCL_COUNT_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, n, ...) n
// Counts from 1 to 17; every entry passes at least one type, and a list of more than 17 would need
// more slots in both COUNT macros and a longer P and A chain.
#define MUREL_OCL_COUNT(...) \
  MUREL_OCL_COUNT_(__VA_ARGS__, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)

// Parameter n counts down from the first parameter to 1 at the last one.
#define MUREL_OCL_P1(t) t a1
// Each level writes its own type with its number and hands the rest down; e.g.
// MUREL_OCL_P3(cl_kernel, cl_uint, size_t) gives cl_kernel a3, cl_uint a2, size_t a1.
#define MUREL_OCL_P2(t, ...) t a2, MUREL_OCL_P1(__VA_ARGS__)
#define MUREL_OCL_P3(t, ...) t a3, MUREL_OCL_P2(__VA_ARGS__)
#define MUREL_OCL_P4(t, ...) t a4, MUREL_OCL_P3(__VA_ARGS__)
#define MUREL_OCL_P5(t, ...) t a5, MUREL_OCL_P4(__VA_ARGS__)
#define MUREL_OCL_P6(t, ...) t a6, MUREL_OCL_P5(__VA_ARGS__)
#define MUREL_OCL_P7(t, ...) t a7, MUREL_OCL_P6(__VA_ARGS__)
#define MUREL_OCL_P8(t, ...) t a8, MUREL_OCL_P7(__VA_ARGS__)
#define MUREL_OCL_P9(t, ...) t a9, MUREL_OCL_P8(__VA_ARGS__)
#define MUREL_OCL_P10(t, ...) t a10, MUREL_OCL_P9(__VA_ARGS__)
#define MUREL_OCL_P11(t, ...) t a11, MUREL_OCL_P10(__VA_ARGS__)
#define MUREL_OCL_P12(t, ...) t a12, MUREL_OCL_P11(__VA_ARGS__)
#define MUREL_OCL_P13(t, ...) t a13, MUREL_OCL_P12(__VA_ARGS__)
#define MUREL_OCL_P14(t, ...) t a14, MUREL_OCL_P13(__VA_ARGS__)
#define MUREL_OCL_P15(t, ...) t a15, MUREL_OCL_P14(__VA_ARGS__)
#define MUREL_OCL_P16(t, ...) t a16, MUREL_OCL_P15(__VA_ARGS__)
// Reached only by the 17 types of clEnqueueRecordingSVMQCOM; P14 to P16 serve only as steps of its
// chain, since no other entry has more than 13 types.
#define MUREL_OCL_P17(t, ...) t a17, MUREL_OCL_P16(__VA_ARGS__)
// The A chain mirrors the P chain and drops the types, so its names and their order always equal
// those of MUREL_OCL_PARAMS for the same list.
#define MUREL_OCL_A1(t) a1
#define MUREL_OCL_A2(t, ...) a2, MUREL_OCL_A1(__VA_ARGS__)
#define MUREL_OCL_A3(t, ...) a3, MUREL_OCL_A2(__VA_ARGS__)
#define MUREL_OCL_A4(t, ...) a4, MUREL_OCL_A3(__VA_ARGS__)
#define MUREL_OCL_A5(t, ...) a5, MUREL_OCL_A4(__VA_ARGS__)
#define MUREL_OCL_A6(t, ...) a6, MUREL_OCL_A5(__VA_ARGS__)
#define MUREL_OCL_A7(t, ...) a7, MUREL_OCL_A6(__VA_ARGS__)
#define MUREL_OCL_A8(t, ...) a8, MUREL_OCL_A7(__VA_ARGS__)
#define MUREL_OCL_A9(t, ...) a9, MUREL_OCL_A8(__VA_ARGS__)
#define MUREL_OCL_A10(t, ...) a10, MUREL_OCL_A9(__VA_ARGS__)
#define MUREL_OCL_A11(t, ...) a11, MUREL_OCL_A10(__VA_ARGS__)
#define MUREL_OCL_A12(t, ...) a12, MUREL_OCL_A11(__VA_ARGS__)
#define MUREL_OCL_A13(t, ...) a13, MUREL_OCL_A12(__VA_ARGS__)
#define MUREL_OCL_A14(t, ...) a14, MUREL_OCL_A13(__VA_ARGS__)
#define MUREL_OCL_A15(t, ...) a15, MUREL_OCL_A14(__VA_ARGS__)
#define MUREL_OCL_A16(t, ...) a16, MUREL_OCL_A15(__VA_ARGS__)
// Like P17, used only for clEnqueueRecordingSVMQCOM; its a17 is the command queue and a1 the event
// pointer.
#define MUREL_OCL_A17(t, ...) a17, MUREL_OCL_A16(__VA_ARGS__)
// e.g. MUREL_OCL_PARAMS(cl_kernel, cl_uint, size_t, const void*) counts 4, becomes MUREL_OCL_P4
// and gives cl_kernel a4, cl_uint a3, size_t a2, const void* a1; types of several tokens such as
// const cl_event* stay whole, since only commas split them.
#define MUREL_OCL_PARAMS(...) MUREL_OCL_CAT(MUREL_OCL_P, MUREL_OCL_COUNT(__VA_ARGS__))(__VA_ARGS__)
// For the same list gives a4, a3, a2, a1, the argument list a forwarder passes on, matching its
// parameters one for one.
#define MUREL_OCL_ARGS(...) MUREL_OCL_CAT(MUREL_OCL_A, MUREL_OCL_COUNT(__VA_ARGS__))(__VA_ARGS__)
