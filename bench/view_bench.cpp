// Repainting the image view: a 4000 x 3000 picture with a varied alpha plane in a 1920 x 1080
// view, at 100, 33 and 400 percent. "corner" is the viewer's own layout (the picture's corner at
// the centre, so it covers the lower right quarter); "cover" moves the picture so that it covers
// the whole client area, every pixel blended. "kernels" draws the same covering repaint straight
// through the renderer at each instruction set level, to show what each level pays.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/framework/components.h"
#include "platform/imaging/image_view.h"
#include "platform/imaging/view_renderer.h"

namespace {

constexpr int32_t kViewW = 1920, kViewH = 1080;
constexpr int32_t kPicW = 4000, kPicH = 3000;

struct Scene {
    Scene() : parent(nullptr) {
        parent.SetBounds(0, 0, kViewW, kViewH);
        view = new TImageView(&parent);
        view->SetParent(&parent);
        view->SetAlign(TAlign::alClient);
        view->SetBackground(clBlack);
        view->ResetCurrentImage();
        view->AppendLayer(ivlkImage, -1, -1, 0, 0);
        TIVBitmap* b = view->CurrentBitmap();
        if (!b->Allocate(kPicW, kPicH, iv24RGB)) return;
        TIVBitmap* alpha = b->AlphaChannel();
        for (int32_t y = 0; y < kPicH; ++y) {
            uint8_t* p = b->ScanLine(y);
            uint8_t* a = alpha->ScanLine(y);
            for (int32_t x = 0; x < kPicW; ++x) {
                p[3 * x] = static_cast<uint8_t>(x);
                p[3 * x + 1] = static_cast<uint8_t>(y);
                p[3 * x + 2] = static_cast<uint8_t>(x + y);
                // Every alpha value occurs, so the blend path is taken for nearly every pixel.
                a[x] = static_cast<uint8_t>((x ^ y) * 7);
            }
        }
        alpha->FullyOpaque = false;
        frame.assign(static_cast<size_t>(kViewW) * kViewH, 0);
    }
    TControl parent;
    TImageView* view = nullptr;
    std::vector<uint32_t> frame;
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void Repaint(benchmark::State& state, bool cover) {
    Scene& s = TheScene();
    const double zoom = static_cast<double>(state.range(0));
    s.view->SetZoom(zoom);
    TIVLayer* layer = s.view->Layer(1);
    // Covering: the picture's middle at the client's centre.
    layer->PosX = cover ? -kPicW / 2.0 + 1 : 0;
    layer->PosY = cover ? -kPicH / 2.0 + 1 : 0;
    const TPixelBuffer buffer{s.frame.data(), kViewW, kViewH, kViewW};
    for (auto _ : state) {
        s.view->Paint(buffer, 0, 0);
        benchmark::DoNotOptimize(s.frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kViewW} * kViewH);
}

void BM_RepaintCorner(benchmark::State& state) { Repaint(state, false); }
void BM_RepaintCover(benchmark::State& state) { Repaint(state, true); }

// Arguments: zoom percent, instruction set level.
void BM_CoverKernels(benchmark::State& state) {
    Scene& s = TheScene();
    const auto level = static_cast<TSimdLevel>(state.range(1));
    if (!SimdLevelSupported(level)) {
        state.SkipWithError("this processor lacks the level");
        return;
    }
    state.SetLabel(SimdLevelName(level));
    const int64_t w = int64_t{kPicW} * state.range(0) / 100, h = int64_t{kPicH} * state.range(0) / 100;
    const TIVRect64 dest{(kViewW - w) / 2, (kViewH - h) / 2, (kViewW - w) / 2 + w, (kViewH - h) / 2 + h};
    const TPixelBuffer buffer{s.frame.data(), kViewW, kViewH, kViewW};
    TIVBitmap& picture = *dynamic_cast<TIVImageLayer*>(s.view->Layer(1))->Bitmap();
    TIVViewRenderer renderer(level);
    for (auto _ : state) {
        renderer.DrawBitmap(buffer, TRect{0, 0, kViewW, kViewH}, picture, dest, 255, true);
        benchmark::DoNotOptimize(s.frame.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_RepaintCorner)->Arg(100)->Arg(33)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintCover)->Arg(100)->Arg(33)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoverKernels)
    ->ArgsProduct({{100, 33}, {int64_t(TSimdLevel::Portable), int64_t(TSimdLevel::Sse2), int64_t(TSimdLevel::Ssse3),
                               int64_t(TSimdLevel::Avx2)}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
