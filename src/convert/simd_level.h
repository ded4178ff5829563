// Which instruction set the fast colour kernels use. Every level gives the same bytes; a
// level exists only to be faster. Tests and benchmarks name a level to reach each path.
#pragma once

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define AGENT_CONVERT_X86 1
#if defined(_MSC_VER) && !defined(__clang__)
// MSVC compiles every intrinsic in any function; the level check guards their use.
#define AGENT_TARGET_AVX2
#define AGENT_INLINE_AVX2 __forceinline
#define AGENT_TARGET_AVX512
#define AGENT_INLINE_AVX512 __forceinline
#else
// Only the functions marked so may hold AVX2 or AVX-512 code; the rest of the program keeps
// the build's baseline and runs on any x86 processor. The small steps of a kernel are
// inlined into its loop, where their values stay in registers.
#define AGENT_TARGET_AVX2 __attribute__((target("avx2")))
#define AGENT_INLINE_AVX2 inline __attribute__((target("avx2"), always_inline))
#define AGENT_TARGET_AVX512 __attribute__((target("avx512f,avx512bw")))
#define AGENT_INLINE_AVX512 inline __attribute__((target("avx512f,avx512bw"), always_inline))
#endif
#endif

namespace agent {

// In increasing order; a processor that has a level has every level below it.
enum class SimdLevel {
    Scalar,  // portable C++ only
    Avx2,    // x86 with AVX2 (and the operating system saving its registers)
    Avx512,  // x86 with AVX-512 F and BW
};

// The fastest level this processor and build can run; decided once per process.
SimdLevel bestSimdLevel();

// `wanted`, or the best level below it that the processor can run.
SimdLevel usableSimdLevel(SimdLevel wanted);

}  // namespace agent
