// Large pictures, a cut-short one and forged headers, decoded from memory with DecodePngStream:
//   load/<engine>/<picture>    a valid picture past 2^28 pixels: time and peak heap of the whole read;
//   cut/<engine>/<picture>     a highly compressible picture cut short, below the data bound's floor:
//                              it is allocated and keeps the rows that arrive;
//   refuse/<engine>/<header>   a small file declaring a huge picture: how fast it fails, what it costs.
// The large pictures on libpng; the cut and forged files also on the fast engine when its plug-in
// lies beside this executable. Peak heap counts every block allocated during one read (bitmap,
// alpha plane, libpng's, zlib's and the plug-in's working memory), through the allocation meter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "allocation_meter.h"
#include "platform/imaging/global_settings.h"
#include "png/external_library.h"
#include "tests/support/memory_decode.h"
#include "tests/support/png_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum class TExpected { Loads, KeepsItsRows, IsRefused };

struct TPicture {
    std::string name;
    Bytes png;
    TExpected expected;
};

// Decodes the file once on the engine; true when the read succeeded.
bool Decode(uint8_t engine, const Bytes& png) {
    IVGlobalSettings().ResolvedPngDecoder = engine;
    fixture::TMemoryDecode read;
    read.Run(png);
    return !read.Aborted;
}

// RGB rows of 0x55, as many as make the file `bytes` long, under a header that announces `height` rows.
Bytes ForgedHeader(uint32_t width, uint32_t height, size_t bytes) {
    Bytes png;
    for (uint32_t rows = 1; png.size() < bytes; ++rows)
        png = fixture::EncodeStreamed(width, rows, 8, 2, [](uint32_t, Bytes& row) { std::fill(row.begin(), row.end(), 0x55); });
    for (int i = 0; i < 4; ++i) png[20 + size_t(i)] = uint8_t(height >> (24 - 8 * i));
    fixture::FixCrc(png, 8);
    return png;
}

// 8000 x 8000 grey, dark at the top to light at the bottom (79 KB), cut at `percent` of its bytes.
Bytes CutGradient(size_t percent) {
    Bytes png = fixture::EncodeStreamed(8000, 8000, 8, 0, [](uint32_t y, Bytes& row) {
        std::fill(row.begin(), row.end(), uint8_t(y * 255 / 7999));
    });
    png.resize(png.size() * percent / 100);
    return png;
}

std::vector<TPicture> Pictures() {
    std::vector<TPicture> pictures;
    pictures.push_back({"1-bit grey 20000x14000 (35 MB bitmap)",
                        fixture::EncodeStreamed(20000, 14000, 1, 0,
                                                [](uint32_t y, Bytes& row) {
                                                    for (size_t i = 0; i < row.size(); ++i)
                                                        row[i] = (i + y) % 7 == 0 ? 0xA5 : 0x00;
                                                }),
                        TExpected::Loads});
    pictures.push_back({"8-bit grey 20000x20000 (1.2 GB bitmap)",
                        fixture::EncodeStreamed(20000, 20000, 8, 0,
                                                [](uint32_t y, Bytes& row) {
                                                    for (size_t x = 0; x < row.size(); ++x) row[x] = uint8_t(x + y);
                                                }),
                        TExpected::Loads});
    pictures.push_back({"8-bit grey 8000x8000 of 79 KB cut at 30% (192 MB bitmap)", CutGradient(30),
                        TExpected::KeepsItsRows});
    pictures.push_back({"RGB header 1000000x1000000, 8 KB", ForgedHeader(1'000'000, 1'000'000, 8 << 10),
                        TExpected::IsRefused});
    pictures.push_back({"RGB header 65535x65535, 3 KB", ForgedHeader(65535, 65535, 3 << 10), TExpected::IsRefused});
    return pictures;
}

const char* Prefix(TExpected expected) {
    switch (expected) {
    case TExpected::Loads: return "load/";
    case TExpected::KeepsItsRows: return "cut/";
    case TExpected::IsRefused: break;
    }
    return "refuse/";
}

struct TEngine {
    uint8_t id;
    const char* name;
};
constexpr TEngine kEngines[] = {{kPngDecoderLibpng, "libpng"}, {kPngDecoderExternal, "fast"}};

}  // namespace

int main(int argc, char** argv) {
    InstallExternalLibraryCheck();
    const bool fastEngine = IVGlobalSettings().ResolvePngDecoder() == kPngDecoderExternal;
    if (!fastEngine) std::fprintf(stderr, "no fast engine beside the benchmark: libpng only\n");
    benchmark::Initialize(&argc, argv);
    static const std::vector<TPicture> pictures = Pictures();
    for (const TEngine& engine : kEngines)
        for (const TPicture& picture : pictures) {
            if (engine.id == kPngDecoderExternal && (!fastEngine || picture.expected == TExpected::Loads)) continue;
            if (Decode(engine.id, picture.png) != (picture.expected == TExpected::Loads)) {
                std::fprintf(stderr, "%s on %s: the read did not end as expected; left out\n", picture.name.c_str(),
                             engine.name);
                continue;
            }
            const std::string name = Prefix(picture.expected) + std::string(engine.name) + "/" + picture.name;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [&picture, &engine](benchmark::State& state) {
                                             size_t peak = 0;
                                             for (auto _ : state) {
                                                 bench::BeginAllocationMeasure();
                                                 Decode(engine.id, picture.png);
                                                 peak = std::max(peak, bench::EndAllocationMeasure());
                                             }
                                             state.counters["peak_MiB"] = double(peak) / (1 << 20);
                                             state.counters["file_KiB"] = double(picture.png.size()) / 1024;
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(picture.expected == TExpected::IsRefused ? 20 : 1)
                ->Repetitions(3)
                ->ReportAggregatesOnly(true);
        }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
