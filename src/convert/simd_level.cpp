#include "convert/simd_level.h"

#if defined(AGENT_CONVERT_X86) && defined(_MSC_VER) && !defined(__clang__)
#include <immintrin.h>
#include <intrin.h>
#endif

namespace agent {

namespace {

SimdLevel detectSimdLevel() {
#if !defined(AGENT_CONVERT_X86)
    return SimdLevel::Scalar;
#elif defined(_MSC_VER) && !defined(__clang__)
    int info[4] = {};
    __cpuid(info, 0);
    if (info[0] < 7) return SimdLevel::Scalar;
    __cpuid(info, 1);
    const bool osxsave = (info[2] & (1 << 27)) != 0;
    const bool avx = (info[2] & (1 << 28)) != 0;
    if (!osxsave || !avx) return SimdLevel::Scalar;
    const unsigned long long saved = _xgetbv(0);
    __cpuidex(info, 7, 0);
    const bool avx2 = (info[1] & (1 << 5)) != 0 && (saved & 0x6) == 0x6;
    // AVX-512 needs the opmask and both halves of the 32 ZMM registers saved as well.
    const bool avx512 =
        avx2 && (info[1] & (1 << 16)) != 0 && (info[1] & (1 << 30)) != 0 && (saved & 0xE6) == 0xE6;
    return avx512 ? SimdLevel::Avx512 : (avx2 ? SimdLevel::Avx2 : SimdLevel::Scalar);
#else
    // The compiler's checks cover the operating system's saving of the registers too.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return SimdLevel::Avx512;
    return __builtin_cpu_supports("avx2") ? SimdLevel::Avx2 : SimdLevel::Scalar;
#endif
}

}  // namespace

SimdLevel bestSimdLevel() {
    static const SimdLevel level = detectSimdLevel();
    return level;
}

SimdLevel usableSimdLevel(SimdLevel wanted) {
    const SimdLevel best = bestSimdLevel();
    return static_cast<int>(wanted) > static_cast<int>(best) ? best : wanted;
}

}  // namespace agent
