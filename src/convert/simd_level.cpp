#include "convert/simd_level.h"

#if defined(AGENT_CONVERT_X86) && defined(_MSC_VER) && !defined(__clang__)
#include <immintrin.h>
#include <intrin.h>
#endif

namespace agent {

namespace {

bool cpuHasAvx2() {
#if !defined(AGENT_CONVERT_X86)
    return false;
#elif defined(_MSC_VER) && !defined(__clang__)
    int info[4] = {};
    __cpuid(info, 0);
    if (info[0] < 7) return false;
    __cpuid(info, 1);
    const bool osSavesYmm = (info[2] & (1 << 27)) != 0 && (_xgetbv(0) & 0x6) == 0x6;
    if (!osSavesYmm || (info[2] & (1 << 28)) == 0) return false;
    __cpuidex(info, 7, 0);
    return (info[1] & (1 << 5)) != 0;
#else
    // The compiler's check covers the operating system's saving of the YMM registers too.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#endif
}

}  // namespace

SimdLevel bestSimdLevel() {
    static const SimdLevel level = cpuHasAvx2() ? SimdLevel::Avx2 : SimdLevel::Scalar;
    return level;
}

SimdLevel usableSimdLevel(SimdLevel wanted) {
    return wanted == SimdLevel::Avx2 && bestSimdLevel() != SimdLevel::Avx2 ? SimdLevel::Scalar : wanted;
}

}  // namespace agent
