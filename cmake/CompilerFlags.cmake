# Flags shared by every target.
# -ffp-contract=off: kernel bytes depend on exactly which multiply-adds are
# fused, so the compiler may never fuse on its own. No fast-math anywhere.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  # FMA/AVX2 only when this machine has them; results are identical either way
  # because the NEON header fuses explicitly with std::fmaf when FMA is off.
  include(CheckCXXSourceRuns)
  set(CMAKE_REQUIRED_FLAGS "-mfma -mavx2")
  check_cxx_source_runs("
    #include <immintrin.h>
    int main() {
      __builtin_cpu_init();
      if (!__builtin_cpu_supports(\"fma\") || !__builtin_cpu_supports(\"avx2\")) return 1;
      return 0;
    }" LUMIVANE_HOST_HAS_FMA_AVX2)
  unset(CMAKE_REQUIRED_FLAGS)
  option(LUMIVANE_USE_FMA "Build with -mfma -mavx2 on x86" ${LUMIVANE_HOST_HAS_FMA_AVX2})
  if(LUMIVANE_USE_FMA)
    add_compile_options(-mfma -mavx2)
  endif()
endif()

if(LUMIVANE_SANITIZE STREQUAL "address")
  # float-cast-overflow is not in GCC's "undefined" group: a float out of an
  # int's range converted to int is undefined, and x86 and AArch64 give
  # different results for it.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow
                      -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(LUMIVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
