// Times the colour kernels of one streamed or decoded frame: the plain reference, the fast
// kernel on each instruction set this processor runs, and libyuv and libswscale doing the
// same job on the same images, so that one run compares them all. Run it pinned to one core
// (run-kernels.sh).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/bgra_to_nv12.h"
#include "convert/downscale_bgra.h"
#include "convert/downscale_to_nv12_in_bands.h"
#include "convert/nv12_to_bgra.h"
#include "convert/reference_kernels.h"
#include "libyuv.h"
#include "platform/captured_frame.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

using agent::SimdLevel;
using Bytes = std::vector<std::uint8_t>;

// A desktop-like image: flat areas with soft gradients and some noise, not pure noise, so
// that no library gets an unfairly easy or hard input.
Bytes desktopImage(int width, int height) {
    std::mt19937 generator(42);
    std::uniform_int_distribution<int> noise(-6, 6);
    Bytes bytes(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                const int base = ((x / 97 + y / 61) % 5) * 50 + (x + 2 * y + 40 * c) % 64;
                bytes[(std::size_t(y) * width + x) * 4 + c] =
                    static_cast<std::uint8_t>(std::clamp(base + noise(generator), 0, 255));
            }
    return bytes;
}

Bytes desktopNv12(int width, int height) {
    Bytes nv12;
    agent::bgraToNv12(desktopImage(width, height), width, height, nv12);
    return nv12;
}

// One job on one image: `run` is timed, `bytes` is the input size per run.
void timeJob(benchmark::State& state, const std::function<void()>& run, std::size_t bytes) {
    for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// libswscale converting or scaling one packed or NV12 image into another.
class Swscale {
  public:
    Swscale(int width, int height, AVPixelFormat from, int outWidth, int outHeight, AVPixelFormat to)
        : context_(sws_getContext(width, height, from, outWidth, outHeight, to, SWS_BILINEAR, nullptr,
                                  nullptr, nullptr)),
          height_(height) {
        if (context_ == nullptr) throw std::runtime_error("sws_getContext failed");
    }
    ~Swscale() { sws_freeContext(context_); }
    Swscale(const Swscale&) = delete;
    Swscale& operator=(const Swscale&) = delete;

    void scale(const std::uint8_t* const in[], const int inStrides[], std::uint8_t* const out[],
               const int outStrides[]) {
        sws_scale(context_, in, inStrides, 0, height_, out, outStrides);
    }

  private:
    SwsContext* context_;
    int height_;
};

const char* levelName(SimdLevel level) {
    return level == SimdLevel::Avx512 ? "avx512" : (level == SimdLevel::Avx2 ? "avx2" : "scalar");
}

std::vector<SimdLevel> levels() {
    std::vector<SimdLevel> all;
    for (SimdLevel level : {SimdLevel::Scalar, SimdLevel::Avx2, SimdLevel::Avx512})
        if (agent::usableSimdLevel(level) == level) all.push_back(level);
    return all;
}

// Every benchmark also reports its fastest repetition: on a shared machine the other load
// only ever adds time, so the minimum is the steadiest figure beside the median.
double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

void add(const std::string& name, std::function<void(benchmark::State&)> job) {
    benchmark::RegisterBenchmark(name.c_str(), [job](benchmark::State& state) { job(state); })
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", fastest);
}

void addMemcpy() {
    add("memcpy/1920x1080", [](benchmark::State& state) {
        const Bytes source = desktopImage(1920, 1080);
        Bytes out(source.size());
        timeJob(
            state, [&] { std::memcpy(out.data(), source.data(), source.size()); }, source.size());
    });
}

// A desktop image as a capture source lends it; `bytes` must outlive it.
agent::CapturedFrame frameOf(const Bytes& bytes, int width, int height) {
    return agent::CapturedFrame{bytes, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                "bench"};
}

// downscaleBgra to 1920 wide: a copy at 1920 x 1080, a resampling from larger frames.
void addDownscale(int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const int outHeight = width == 1920 ? height : 1080;
    add("downscaleBgra/" + size + "/reference", [=](benchmark::State& state) {
        const Bytes image = desktopImage(width, height);
        const agent::CapturedFrame frame = frameOf(image, width, height);
        Bytes out;
        std::uint32_t w = 0, h = 0;
        timeJob(
            state, [&] { agent::downscaleBgraReference(frame, 1920, out, w, h); }, frame.bytes.size());
    });
    for (SimdLevel level : levels()) {
        add("downscaleBgra/" + size + "/" + levelName(level), [=](benchmark::State& state) {
            const Bytes image = desktopImage(width, height);
            const agent::CapturedFrame frame = frameOf(image, width, height);
            Bytes out;
            std::uint32_t w = 0, h = 0;
            timeJob(
                state, [&] { agent::downscaleBgra(frame, 1920, out, w, h, level); }, frame.bytes.size());
        });
    }
    add("downscaleBgra/" + size + "/libyuv_ARGBScale_bilinear", [=](benchmark::State& state) {
        const Bytes source = desktopImage(width, height);
        Bytes out(std::size_t(1920) * outHeight * 4);
        timeJob(
            state,
            [&] {
                libyuv::ARGBScale(source.data(), width * 4, width, height, out.data(), 1920 * 4, 1920,
                                  outHeight, libyuv::kFilterBilinear);
            },
            source.size());
    });
    add("downscaleBgra/" + size + "/swscale_bilinear", [=](benchmark::State& state) {
        const Bytes source = desktopImage(width, height);
        Bytes out(std::size_t(1920) * outHeight * 4);
        Swscale sws(width, height, AV_PIX_FMT_BGRA, 1920, outHeight, AV_PIX_FMT_BGRA);
        const std::uint8_t* in[] = {source.data()};
        std::uint8_t* const outPlanes[] = {out.data()};
        const int inStrides[] = {width * 4}, outStrides[] = {1920 * 4};
        timeJob(
            state, [&] { sws.scale(in, inStrides, outPlanes, outStrides); }, source.size());
    });
}

// The scaled memory pipeline's whole conversion of a frame: downscaleBgra then bgraToNv12 on
// one thread, against the two bands at once (run it on two cores: BENCH_CPU=2,3).
void addDownscaleToNv12(int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const auto image = std::make_shared<const Bytes>(desktopImage(width, height));
    const agent::CapturedFrame frame = frameOf(*image, width, height);
    add("downscaleToNv12/" + size + "/one_thread", [image, frame](benchmark::State& state) {
        Bytes bgra, nv12;
        std::uint32_t w = 0, h = 0;
        timeJob(
            state,
            [&] {
                agent::downscaleBgra(frame, 1920, bgra, w, h);
                agent::bgraToNv12(bgra, w, h, nv12);
            },
            frame.bytes.size());
    });
    add("downscaleToNv12/" + size + "/two_bands", [image, frame](benchmark::State& state) {
        agent::BandWorker worker;
        Bytes bgra, nv12;
        std::uint32_t w = 0, h = 0;
        timeJob(
            state, [&] { agent::downscaleToNv12InBands(frame, 1920, worker, bgra, nv12, w, h); },
            frame.bytes.size());
    });
}

void addBgraToNv12() {
    const Bytes bgra = desktopImage(1920, 1080);
    add("bgraToNv12/1920x1080/reference", [bgra](benchmark::State& state) {
        Bytes nv12;
        timeJob(
            state, [&] { agent::bgraToNv12Reference(bgra, 1920, 1080, nv12); }, bgra.size());
    });
    for (SimdLevel level : levels()) {
        add(std::string("bgraToNv12/1920x1080/") + levelName(level), [bgra, level](benchmark::State& state) {
            Bytes nv12;
            timeJob(
                state, [&] { agent::bgraToNv12(bgra, 1920, 1080, nv12, level); }, bgra.size());
        });
    }
    add("bgraToNv12/1920x1080/libyuv_ARGBToNV12", [bgra](benchmark::State& state) {
        Bytes nv12(1920 * 1080 * 3 / 2);
        timeJob(
            state,
            [&] {
                libyuv::ARGBToNV12(bgra.data(), 1920 * 4, nv12.data(), 1920, nv12.data() + 1920 * 1080, 1920,
                                   1920, 1080);
            },
            bgra.size());
    });
    add("bgraToNv12/1920x1080/swscale", [bgra](benchmark::State& state) {
        Bytes nv12(1920 * 1080 * 3 / 2);
        Swscale sws(1920, 1080, AV_PIX_FMT_BGRA, 1920, 1080, AV_PIX_FMT_NV12);
        const std::uint8_t* in[] = {bgra.data()};
        std::uint8_t* const out[] = {nv12.data(), nv12.data() + 1920 * 1080};
        const int inStrides[] = {1920 * 4}, outStrides[] = {1920, 1920};
        timeJob(
            state, [&] { sws.scale(in, inStrides, out, outStrides); }, bgra.size());
    });
}

void addNv12ToBgra() {
    const Bytes nv12 = desktopNv12(1920, 1080);
    add("nv12ToBgra/1920x1080/reference", [nv12](benchmark::State& state) {
        Bytes bgra;
        timeJob(
            state, [&] { agent::nv12ToBgraReference(nv12, 1920, 1080, bgra); }, nv12.size());
    });
    for (SimdLevel level : levels()) {
        add(std::string("nv12ToBgra/1920x1080/") + levelName(level), [nv12, level](benchmark::State& state) {
            Bytes bgra;
            timeJob(
                state, [&] { agent::nv12ToBgra(nv12, 1920, 1080, bgra, level); }, nv12.size());
        });
    }
    add("nv12ToBgra/1920x1080/libyuv_NV12ToARGB", [nv12](benchmark::State& state) {
        Bytes bgra(1920 * 1080 * 4);
        timeJob(
            state,
            [&] {
                libyuv::NV12ToARGB(nv12.data(), 1920, nv12.data() + 1920 * 1080, 1920, bgra.data(), 1920 * 4,
                                   1920, 1080);
            },
            nv12.size());
    });
    add("nv12ToBgra/1920x1080/swscale", [nv12](benchmark::State& state) {
        Bytes bgra(1920 * 1080 * 4);
        Swscale sws(1920, 1080, AV_PIX_FMT_NV12, 1920, 1080, AV_PIX_FMT_BGRA);
        const std::uint8_t* in[] = {nv12.data(), nv12.data() + 1920 * 1080};
        std::uint8_t* const out[] = {bgra.data()};
        const int inStrides[] = {1920, 1920}, outStrides[] = {1920 * 4};
        timeJob(
            state, [&] { sws.scale(in, inStrides, out, outStrides); }, nv12.size());
    });
}

}  // namespace

int main(int argc, char** argv) {
    addMemcpy();
    addDownscale(1920, 1080);
    addDownscale(2560, 1440);
    addDownscale(3840, 2160);
    addDownscaleToNv12(2560, 1440);
    addBgraToNv12();
    addNv12ToBgra();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
