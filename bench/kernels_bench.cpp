// Times the colour kernels of one streamed or decoded frame: the plain reference, the fast
// kernel on each instruction set, and libyuv and libswscale doing the same job on the same
// images, so that one run compares them all. Run it pinned to one core (run-kernels.sh).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "capture/captured_frame.h"
#include "convert/bgra_to_nv12.h"
#include "convert/bgra_to_nv12_reference.h"
#include "convert/downscale_bgra.h"
#include "convert/downscale_bgra_reference.h"
#include "convert/nv12_to_bgra.h"
#include "convert/nv12_to_bgra_reference.h"
#include "libyuv.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

using agent::CapturedFrame;
using agent::SimdLevel;
using Bytes = std::vector<std::uint8_t>;

// A desktop-like image: flat areas with soft gradients and some noise, not pure noise, so
// that no library gets an unfairly easy or hard input.
Bytes desktopImage(int width, int height, int channels) {
    std::mt19937 generator(42);
    std::uniform_int_distribution<int> noise(-6, 6);
    Bytes bytes(std::size_t(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const int base = ((x / 97 + y / 61) % 5) * 50 + (x + 2 * y + 40 * c) % 64;
                bytes[(std::size_t(y) * width + x) * channels + c] =
                    static_cast<std::uint8_t>(std::clamp(base + noise(generator), 0, 255));
            }
    return bytes;
}

CapturedFrame desktopFrame(int width, int height) {
    CapturedFrame frame;
    frame.bytes = desktopImage(width, height, 4);
    frame.width = static_cast<std::uint32_t>(width);
    frame.height = static_cast<std::uint32_t>(height);
    frame.stride = frame.width * 4;
    return frame;
}

void setBytes(benchmark::State& state, std::size_t bytesPerIteration) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytesPerIteration));
}

// ---- memory speed: what a frame-sized copy costs on this machine ----

void BM_Memcpy1080p(benchmark::State& state) {
    const Bytes source = desktopImage(1920, 1080, 4);
    Bytes out(source.size());
    for (auto _ : state) {
        std::memcpy(out.data(), source.data(), source.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, source.size());
}
BENCHMARK(BM_Memcpy1080p);

// ---- downscaleBgra and its peers ----

void downscaleFast(benchmark::State& state, int width, int height, SimdLevel level) {
    const CapturedFrame frame = desktopFrame(width, height);
    Bytes out;
    std::uint32_t w = 0, h = 0;
    for (auto _ : state) {
        agent::downscaleBgra(frame, 1920, out, w, h, level);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, frame.bytes.size());
}

void downscaleReference(benchmark::State& state, int width, int height) {
    const CapturedFrame frame = desktopFrame(width, height);
    Bytes out;
    std::uint32_t w = 0, h = 0;
    for (auto _ : state) {
        agent::downscaleBgraReference(frame, 1920, out, w, h);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, frame.bytes.size());
}

void downscaleLibyuv(benchmark::State& state, int width, int height) {
    const Bytes source = desktopImage(width, height, 4);
    const int outHeight = width == 1920 ? height : 1080;
    Bytes out(std::size_t(1920) * outHeight * 4);
    for (auto _ : state) {
        libyuv::ARGBScale(source.data(), width * 4, width, height, out.data(), 1920 * 4, 1920, outHeight,
                          libyuv::kFilterBilinear);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, source.size());
}

void downscaleSwscale(benchmark::State& state, int width, int height) {
    const Bytes source = desktopImage(width, height, 4);
    const int outHeight = width == 1920 ? height : 1080;
    Bytes out(std::size_t(1920) * outHeight * 4);
    SwsContext* context = sws_getContext(width, height, AV_PIX_FMT_BGRA, 1920, outHeight, AV_PIX_FMT_BGRA,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (context == nullptr) throw std::runtime_error("sws_getContext failed");
    const std::uint8_t* sourcePlanes[1] = {source.data()};
    const int sourceStrides[1] = {width * 4};
    std::uint8_t* outPlanes[1] = {out.data()};
    const int outStrides[1] = {1920 * 4};
    for (auto _ : state) {
        sws_scale(context, sourcePlanes, sourceStrides, 0, height, outPlanes, outStrides);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(context);
    setBytes(state, source.size());
}

#define DOWNSCALE_BENCHMARKS(name, width, height)                                              \
    BENCHMARK_CAPTURE(downscaleReference, name, width, height)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(downscaleFast, name##_scalar, width, height, SimdLevel::Scalar)          \
        ->Unit(benchmark::kMillisecond);                                                       \
    BENCHMARK_CAPTURE(downscaleFast, name##_avx2, width, height, SimdLevel::Avx2)              \
        ->Unit(benchmark::kMillisecond);                                                       \
    BENCHMARK_CAPTURE(downscaleLibyuv, name, width, height)->Unit(benchmark::kMillisecond);    \
    BENCHMARK_CAPTURE(downscaleSwscale, name, width, height)->Unit(benchmark::kMillisecond)

DOWNSCALE_BENCHMARKS(copy1920x1080, 1920, 1080);
DOWNSCALE_BENCHMARKS(from2560x1440, 2560, 1440);
DOWNSCALE_BENCHMARKS(from3840x2160, 3840, 2160);

// ---- bgraToNv12 and its peers, 1920x1080 ----

void toNv12Fast(benchmark::State& state, SimdLevel level) {
    const Bytes bgra = desktopImage(1920, 1080, 4);
    Bytes nv12;
    for (auto _ : state) {
        agent::bgraToNv12(bgra, 1920, 1080, nv12, level);
        benchmark::DoNotOptimize(nv12.data());
    }
    setBytes(state, bgra.size());
}

void toNv12Reference(benchmark::State& state) {
    const Bytes bgra = desktopImage(1920, 1080, 4);
    Bytes nv12;
    for (auto _ : state) {
        agent::bgraToNv12Reference(bgra, 1920, 1080, nv12);
        benchmark::DoNotOptimize(nv12.data());
    }
    setBytes(state, bgra.size());
}

void toNv12Libyuv(benchmark::State& state) {
    const Bytes bgra = desktopImage(1920, 1080, 4);
    Bytes nv12(1920 * 1080 * 3 / 2);
    for (auto _ : state) {
        libyuv::ARGBToNV12(bgra.data(), 1920 * 4, nv12.data(), 1920, nv12.data() + 1920 * 1080, 1920, 1920,
                           1080);
        benchmark::DoNotOptimize(nv12.data());
    }
    setBytes(state, bgra.size());
}

void toNv12Swscale(benchmark::State& state) {
    const Bytes bgra = desktopImage(1920, 1080, 4);
    Bytes nv12(1920 * 1080 * 3 / 2);
    SwsContext* context = sws_getContext(1920, 1080, AV_PIX_FMT_BGRA, 1920, 1080, AV_PIX_FMT_NV12,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (context == nullptr) throw std::runtime_error("sws_getContext failed");
    const std::uint8_t* sourcePlanes[1] = {bgra.data()};
    const int sourceStrides[1] = {1920 * 4};
    std::uint8_t* outPlanes[2] = {nv12.data(), nv12.data() + 1920 * 1080};
    const int outStrides[2] = {1920, 1920};
    for (auto _ : state) {
        sws_scale(context, sourcePlanes, sourceStrides, 0, 1080, outPlanes, outStrides);
        benchmark::DoNotOptimize(nv12.data());
    }
    sws_freeContext(context);
    setBytes(state, bgra.size());
}

BENCHMARK(toNv12Reference)->Name("bgraToNv12/reference")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(toNv12Fast, scalar, SimdLevel::Scalar)
    ->Name("bgraToNv12/scalar")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(toNv12Fast, avx2, SimdLevel::Avx2)->Name("bgraToNv12/avx2")->Unit(benchmark::kMillisecond);
BENCHMARK(toNv12Libyuv)->Name("bgraToNv12/libyuv_ARGBToNV12")->Unit(benchmark::kMillisecond);
BENCHMARK(toNv12Swscale)->Name("bgraToNv12/swscale")->Unit(benchmark::kMillisecond);

// ---- nv12ToBgra and its peers, 1920x1080 ----

Bytes nv12Image() {
    const Bytes bgra = desktopImage(1920, 1080, 4);
    Bytes nv12;
    agent::bgraToNv12(bgra, 1920, 1080, nv12);
    return nv12;
}

void toBgraFast(benchmark::State& state, SimdLevel level) {
    const Bytes nv12 = nv12Image();
    Bytes bgra;
    for (auto _ : state) {
        agent::nv12ToBgra(nv12, 1920, 1080, bgra, level);
        benchmark::DoNotOptimize(bgra.data());
    }
    setBytes(state, nv12.size());
}

void toBgraReference(benchmark::State& state) {
    const Bytes nv12 = nv12Image();
    Bytes bgra;
    for (auto _ : state) {
        agent::nv12ToBgraReference(nv12, 1920, 1080, bgra);
        benchmark::DoNotOptimize(bgra.data());
    }
    setBytes(state, nv12.size());
}

void toBgraLibyuv(benchmark::State& state) {
    const Bytes nv12 = nv12Image();
    Bytes bgra(1920 * 1080 * 4);
    for (auto _ : state) {
        libyuv::NV12ToARGB(nv12.data(), 1920, nv12.data() + 1920 * 1080, 1920, bgra.data(), 1920 * 4, 1920,
                           1080);
        benchmark::DoNotOptimize(bgra.data());
    }
    setBytes(state, nv12.size());
}

void toBgraSwscale(benchmark::State& state) {
    const Bytes nv12 = nv12Image();
    Bytes bgra(1920 * 1080 * 4);
    SwsContext* context = sws_getContext(1920, 1080, AV_PIX_FMT_NV12, 1920, 1080, AV_PIX_FMT_BGRA,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (context == nullptr) throw std::runtime_error("sws_getContext failed");
    const std::uint8_t* sourcePlanes[2] = {nv12.data(), nv12.data() + 1920 * 1080};
    const int sourceStrides[2] = {1920, 1920};
    std::uint8_t* outPlanes[1] = {bgra.data()};
    const int outStrides[1] = {1920 * 4};
    for (auto _ : state) {
        sws_scale(context, sourcePlanes, sourceStrides, 0, 1080, outPlanes, outStrides);
        benchmark::DoNotOptimize(bgra.data());
    }
    sws_freeContext(context);
    setBytes(state, nv12.size());
}

BENCHMARK(toBgraReference)->Name("nv12ToBgra/reference")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(toBgraFast, scalar, SimdLevel::Scalar)
    ->Name("nv12ToBgra/scalar")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(toBgraFast, avx2, SimdLevel::Avx2)->Name("nv12ToBgra/avx2")->Unit(benchmark::kMillisecond);
BENCHMARK(toBgraLibyuv)->Name("nv12ToBgra/libyuv_NV12ToARGB")->Unit(benchmark::kMillisecond);
BENCHMARK(toBgraSwscale)->Name("nv12ToBgra/swscale")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
