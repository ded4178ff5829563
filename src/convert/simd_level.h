// Which instruction set the fast colour kernels use. Every level gives the same bytes; a
// level exists only to be faster. Tests and benchmarks name a level to reach each path.
#pragma once

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define AGENT_CONVERT_X86 1
#if defined(_MSC_VER) && !defined(__clang__)
// MSVC compiles every intrinsic in any function; the level check guards their use.
#define AGENT_TARGET_AVX2
#define AGENT_INLINE_AVX2 __forceinline
#else
// Only the functions marked so may hold AVX2 code; the rest of the program keeps the
// build's baseline and runs on any x86 processor.
#define AGENT_TARGET_AVX2 __attribute__((target("avx2")))
// For the small steps of an AVX2 kernel, which must melt into its loop to keep their values
// in registers.
#define AGENT_INLINE_AVX2 inline __attribute__((target("avx2"), always_inline))
#endif
#endif

namespace agent {

enum class SimdLevel {
    Scalar,  // portable C++ only
    Avx2,    // x86 with AVX2 (and the operating system saving its registers)
};

// The fastest level this processor and build can run; decided once per process.
SimdLevel bestSimdLevel();

// `wanted` when the processor can run it, otherwise Scalar.
SimdLevel usableSimdLevel(SimdLevel wanted);

}  // namespace agent
