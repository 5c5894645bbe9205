// Large pictures and forged headers, decoded from memory with DecodePngStream (libpng engine):
//   load/<picture>   a valid picture past 2^28 pixels: time and peak heap of the whole read;
//   refuse/<header>  a small file declaring a huge picture: how fast it fails and what it costs.
// Peak heap counts every block this executable allocates during one read (bitmap, alpha plane,
// libpng's and zlib's working memory), through the allocation meter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "allocation_meter.h"
#include "platform/imaging/global_settings.h"
#include "tests/support/memory_decode.h"
#include "tests/support/png_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct TPicture {
    std::string name;
    Bytes png;
    bool valid;
};

// Decodes the file once; true when the read succeeded.
bool Decode(const Bytes& png) {
    fixture::TMemoryDecode read;
    read.Run(png);
    return !read.Aborted;
}

// Two rows of data under a header that announces `height` rows.
Bytes ForgedHeader(uint32_t width, uint32_t height) {
    Bytes png = fixture::EncodeStreamed(width, 2, 8, 2, [](uint32_t, Bytes& row) { std::fill(row.begin(), row.end(), 0x55); });
    for (int i = 0; i < 4; ++i) png[20 + size_t(i)] = uint8_t(height >> (24 - 8 * i));
    fixture::FixCrc(png, 8);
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
                        true});
    pictures.push_back({"8-bit grey 20000x20000 (1.2 GB bitmap)",
                        fixture::EncodeStreamed(20000, 20000, 8, 0,
                                                [](uint32_t y, Bytes& row) {
                                                    for (size_t x = 0; x < row.size(); ++x) row[x] = uint8_t(x + y);
                                                }),
                        true});
    pictures.push_back({"RGB header 1000000x1000000", ForgedHeader(1'000'000, 1'000'000), false});
    pictures.push_back({"RGB header 65535x65535", ForgedHeader(65535, 65535), false});
    return pictures;
}

}  // namespace

int main(int argc, char** argv) {
    IVGlobalSettings().ResolvedPngDecoder = kPngDecoderLibpng;
    benchmark::Initialize(&argc, argv);
    static const std::vector<TPicture> pictures = Pictures();
    for (const TPicture& picture : pictures) {
        if (Decode(picture.png) != picture.valid) {
            std::fprintf(stderr, "%s: the read did not end as expected; left out\n", picture.name.c_str());
            continue;
        }
        const std::string name = (picture.valid ? "load/" : "refuse/") + picture.name;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [&picture](benchmark::State& state) {
                                         size_t peak = 0;
                                         for (auto _ : state) {
                                             bench::BeginAllocationMeasure();
                                             Decode(picture.png);
                                             peak = std::max(peak, bench::EndAllocationMeasure());
                                         }
                                         state.counters["peak_MiB"] = double(peak) / (1 << 20);
                                         state.counters["file_KiB"] = double(picture.png.size()) / 1024;
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(picture.valid ? 1 : 20)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
