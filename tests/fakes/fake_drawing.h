// Direct2D in memory. The factory makes render targets that record every call; each bitmap
// keeps the bytes last copied into it, so a test can see what a frame showed. Results are
// scripted per call, and every object logs its release into one shared history.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/drawing.h"

namespace agent::fakes {

// What every object of one FakeDrawing shares. Objects are recorded weakly, so their release
// shows in `log`; with `retain` set they are also kept alive until the FakeDrawing goes, so a
// test can read their records after the code under test has let them go.
struct DrawingHistory {
    std::vector<std::string> log;  // "release bitmap", "release target", "release factory"
    bool retain = false;
    std::vector<std::shared_ptr<void>> kept;

    void keep(std::shared_ptr<void> object) {
        if (retain) kept.push_back(std::move(object));
    }
};
using DrawingLog = std::shared_ptr<DrawingHistory>;

class FakeD2dBitmap : public platform::D2dBitmap {
  public:
    FakeD2dBitmap(DrawingLog log, platform::SizeU size) : log_(std::move(log)), size_(size) {}
    ~FakeD2dBitmap() override { log_->log.push_back("release bitmap"); }

    // Copies height rows of width * 4 bytes from `source`, `pitch` bytes apart.
    platform::HResult copyFromMemory(const void* source, std::uint32_t pitch) override;

    platform::SizeU size() const { return size_; }

    platform::HResult copyResult = platform::kOk;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint32_t> pitches;

  private:
    DrawingLog log_;
    platform::SizeU size_;
};

class FakeHwndRenderTarget : public platform::HwndRenderTarget {
  public:
    struct Draw {
        platform::D2dBitmap* bitmap = nullptr;
        platform::RectF destination;
        float opacity = 0;
        platform::InterpolationMode interpolation = platform::InterpolationMode::Linear;
    };
    struct BitmapRequest {
        platform::SizeU size;
        const void* source = nullptr;
        std::uint32_t pitch = 0;
        platform::BitmapProperties properties;
    };

    FakeHwndRenderTarget(DrawingLog log, platform::RenderTargetProperties properties,
                         platform::HwndRenderTargetProperties windowProperties)
        : properties(properties), windowProperties(windowProperties), log_(std::move(log)) {}
    ~FakeHwndRenderTarget() override { log_->log.push_back("release target"); }

    platform::HResult resize(platform::SizeU pixelSize) override;
    platform::HResult createBitmap(platform::SizeU size, const void* source, std::uint32_t pitch,
                                   const platform::BitmapProperties& bitmapProperties,
                                   std::shared_ptr<platform::D2dBitmap>& bitmap) override;
    std::shared_ptr<FakeD2dBitmap> lastBitmap() const {
        return bitmaps.empty() ? nullptr : bitmaps.back().lock();
    }

    void beginDraw() override;
    void clear(const platform::ColorF& color) override;
    void drawBitmap(platform::D2dBitmap& bitmap, const platform::RectF& destination, float opacity,
                    platform::InterpolationMode interpolation) override;
    platform::HResult endDraw() override;

    // Script: createBitmap answers this; endDraw answers the front of endDrawResults, then kOk.
    platform::HResult createBitmapResult = platform::kOk;
    std::deque<platform::HResult> endDrawResults;
    // Applied to each bitmap when it is made.
    platform::HResult bitmapCopyResult = platform::kOk;

    // Record.
    const platform::RenderTargetProperties properties;
    const platform::HwndRenderTargetProperties windowProperties;
    std::vector<platform::SizeU> resizes;
    std::vector<BitmapRequest> bitmapRequests;
    // Every bitmap made, in order; held weakly, so that releasing one shows in the log.
    std::vector<std::weak_ptr<FakeD2dBitmap>> bitmaps;
    std::vector<platform::ColorF> clears;
    std::vector<Draw> draws;
    // "begin", "clear", "draw", "end" in call order.
    std::vector<std::string> calls;

  private:
    DrawingLog log_;
};

class FakeD2dFactory : public platform::D2dFactory {
  public:
    explicit FakeD2dFactory(DrawingLog log) : log_(std::move(log)) {}
    ~FakeD2dFactory() override { log_->log.push_back("release factory"); }

    platform::HResult createHwndRenderTarget(const platform::RenderTargetProperties& properties,
                                             const platform::HwndRenderTargetProperties& windowProperties,
                                             std::shared_ptr<platform::HwndRenderTarget>& target) override;

    // The most recent target while it is alive, otherwise null.
    std::shared_ptr<FakeHwndRenderTarget> lastTarget() const {
        return targets.empty() ? nullptr : targets.back().lock();
    }

    platform::HResult createTargetResult = platform::kOk;
    // Every target made, in order; held weakly, so that releasing one shows in the log.
    std::vector<std::weak_ptr<FakeHwndRenderTarget>> targets;

  private:
    DrawingLog log_;
};

class FakeDrawing : public platform::Drawing {
  public:
    platform::HResult createFactory(platform::FactoryType type,
                                    std::shared_ptr<platform::D2dFactory>& factory) override;

    platform::HResult createFactoryResult = platform::kOk;
    std::vector<platform::FactoryType> factoryTypes;
    std::vector<std::weak_ptr<FakeD2dFactory>> factories;
    std::shared_ptr<FakeD2dFactory> lastFactory() const {
        return factories.empty() ? nullptr : factories.back().lock();
    }
    FakeDrawing() = default;
    ~FakeDrawing() override { history->kept.clear(); }
    FakeDrawing(const FakeDrawing&) = delete;
    FakeDrawing& operator=(const FakeDrawing&) = delete;

    DrawingLog history = std::make_shared<DrawingHistory>();
};

}  // namespace agent::fakes
