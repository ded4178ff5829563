// The intrinsics for the AVX-512 kernel files, which include this header instead of
// <immintrin.h> directly. It turns off one warning for the rest of such a file: GCC 12
// reports its own headers' deliberately undefined vectors (the start of every conversion to
// narrower lanes) as maybe uninitialised once they are inlined into a kernel.
#pragma once

#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
