// Decoding PNG from memory three ways, side by side, on the same bytes:
//   reader/<file>      DecodePngStream into a TIVBitmap (and its alpha plane), libpng engine;
//   libpng/<file>      libpng's low-level API with exactly the transformations the reader asks for,
//                      one png_read_rows call per row into a plain buffer: the floor the reader
//                      stands on;
//   simplified/<file>  libpng's simplified API to BGRA, for context only (never a pixel reference:
//                      Debian 12's libpng decodes interlaced 16-bit pictures wrongly through it).
//   pairs/<file>       reader and libpng back to back, in alternating order, many times: the
//                      median of libpng's time over the reader's is the speed ratio reported.
//   fast/<file>        DecodePngStream on the fast engine (the plug-in libimgext-mp.so beside this
//                      program), when it is there;
//   fastpairs/<file>   the reader on the fast engine and on libpng back to back: the median of the
//                      libpng reader's time over the fast reader's is "fast / libpng-reader".
// The corpus is generated at start (large realistic pictures) plus every valid PngSuite file.
// After the run a table gives the median CPU times (steadier than wall time on a shared machine),
// the paired speed ratio, and peak heap use.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "allocation_meter.h"
#include "libpng_rows.h"
#include "median_collector.h"
#include "platform/framework/streams.h"
#include "platform/imaging/global_settings.h"
#include "png/external_library.h"
#include "png/png_reader.h"
#include "tests/support/png_fixture.h"
#include "tests/support/realistic_pictures.h"

namespace {

constexpr int kRepetitions = 7;
constexpr int kLargePairs = 21;

struct TCorpusFile {
    std::string name;
    std::vector<uint8_t> png;
    bool large;
};

// ---- Corpus -------------------------------------------------------------------------------------

std::vector<TCorpusFile> BuildCorpus() {
    std::vector<TCorpusFile> corpus;
    std::fprintf(stderr, "generating the corpus...\n");
    corpus.push_back({"photo_rgb_4000x3000", fixture::Encode(fixture::Photo(4000, 3000, false, false)), true});
    corpus.push_back({"photo_rgba_4000x3000", fixture::Encode(fixture::Photo(4000, 3000, true, false)), true});
    corpus.push_back({"screenshot_p8_2560x1440", fixture::Encode(fixture::Screenshot(2560, 1440)), true});
    corpus.push_back({"grey16_4000x3000", fixture::Encode(fixture::Grey16(4000, 3000)), true});
    corpus.push_back({"interlaced_rgba_4000x3000", fixture::Encode(fixture::Photo(4000, 3000, true, true)), true});
    corpus.push_back({"grey8_4000x3000", fixture::Encode(fixture::Grey8(4000, 3000)), true});
    corpus.push_back({"photo_rgb16_4000x3000", fixture::Encode(fixture::Deepen(fixture::Photo(4000, 3000, false, false))), true});
    corpus.push_back({"interlaced_rgb_4000x3000", fixture::Encode(fixture::Photo(4000, 3000, false, true)), true});
    const std::string suite = PNGSUITE_DIR;
    std::vector<std::string> names;
    if (std::filesystem::is_directory(suite))
        for (const auto& entry : std::filesystem::directory_iterator(suite)) {
            const std::string name = entry.path().filename().string();
            // x* files are deliberately corrupt: nothing to time.
            if (entry.path().extension() == ".png" && name[0] != 'x') names.push_back(name);
        }
    else
        std::fprintf(stderr, "../shared is absent: benchmarking without PngSuite (%s)\n", suite.c_str());
    std::sort(names.begin(), names.end());
    for (const auto& name : names) corpus.push_back({name, fixture::ReadFile(suite + "/" + name), false});
    return corpus;
}

// ---- The three decoders -------------------------------------------------------------------------

struct TReaderOutput {
    size_t bitmapBytes = 0;
    size_t alphaBytes = 0;
    size_t rowBytes = 0;      // the reader's one-row work buffer of an alpha picture
    size_t pictureBytes = 0;  // its whole-picture work buffer when that picture is interlaced
    size_t width = 0;
};

bool DecodeWithReader(const std::vector<uint8_t>& png, TReaderOutput* output = nullptr) {
    TReadOnlyMemoryStream stream(png.data(), png.size());
    TIVBitmap bitmap;
    TIOParams params;
    TIVProgressInfo progress;
    bool aborted = false;
    progress.AbortFlag = &aborted;
    progress.ProgressCallback = [](TObject*, int32_t per) { benchmark::DoNotOptimize(per); };
    DecodePngStream(stream, bitmap, params, progress, false);
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
    if (output) {
        output->bitmapBytes = bitmap.RowLen() * size_t(bitmap.Height());
        output->width = size_t(bitmap.Width());
        const bool alpha = bitmap.HasAlphaChannel();
        output->alphaBytes = alpha ? size_t(bitmap.Width()) * size_t(bitmap.Height()) : 0;
        if (alpha) output->rowBytes = size_t(bitmap.Width()) * 4;
        if (params.PngIsInterlaced && output->rowBytes) output->pictureBytes = output->rowBytes * size_t(bitmap.Height());
    }
    return !aborted;
}

bool gFastEngine = false;

// The same reader on the fast engine.
bool DecodeWithFastReader(const std::vector<uint8_t>& png, TReaderOutput* output = nullptr) {
    IVGlobalSettings().ResolvedPngDecoder = kPngDecoderExternal;
    const bool ok = DecodeWithReader(png, output);
    IVGlobalSettings().ResolvedPngDecoder = kPngDecoderLibpng;
    return ok;
}

bool DecodeWithLibpng(const std::vector<uint8_t>& png, size_t* bufferBytes = nullptr) {
    return bench::DecodeWithLibpngRows(png, false, nullptr, bufferBytes);
}

bool DecodeWithSimplifiedApi(const std::vector<uint8_t>& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr) != 0;
    benchmark::DoNotOptimize(buffer.data());
    png_image_free(&image);
    return ok;
}

// ---- Registration and the summary -----------------------------------------------------------------

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

template <class Decode>
double TimeOnce(Decode&& decode) {
    const double start = ThreadCpuMs();
    decode();
    return ThreadCpuMs() - start;
}

// libpng's time over the reader's, decoding the same file back to back (in alternating order) so
// that both see the same machine: the median over all pairs of the last run, per file.
std::map<std::string, double> gPairedRatios;

void BenchmarkPairs(benchmark::State& state, const TCorpusFile* file) {
    std::vector<double> ratios;
    bool readerFirst = true;
    for (auto _ : state) {
        double reader = 0, libpng = 0;
        if (readerFirst) {
            reader = TimeOnce([&] { DecodeWithReader(file->png); });
            libpng = TimeOnce([&] { DecodeWithLibpng(file->png); });
        } else {
            libpng = TimeOnce([&] { DecodeWithLibpng(file->png); });
            reader = TimeOnce([&] { DecodeWithReader(file->png); });
        }
        readerFirst = !readerFirst;
        if (reader > 0) ratios.push_back(libpng / reader);
    }
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    state.counters["reader_speed_vs_libpng"] = median;
    gPairedRatios[file->name] = median;
}

// The libpng reader's time over the fast reader's, back to back in alternating order.
std::map<std::string, double> gFastRatios;

void BenchmarkFastPairs(benchmark::State& state, const TCorpusFile* file) {
    std::vector<double> ratios;
    bool fastFirst = true;
    for (auto _ : state) {
        double fast = 0, reader = 0;
        if (fastFirst) {
            fast = TimeOnce([&] { DecodeWithFastReader(file->png); });
            reader = TimeOnce([&] { DecodeWithReader(file->png); });
        } else {
            reader = TimeOnce([&] { DecodeWithReader(file->png); });
            fast = TimeOnce([&] { DecodeWithFastReader(file->png); });
        }
        fastFirst = !fastFirst;
        if (fast > 0) ratios.push_back(reader / fast);
    }
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    state.counters["fast_speed_vs_libpng_reader"] = median;
    gFastRatios[file->name] = median;
}

struct TMemoryRow {
    size_t fastPeak = 0;
    size_t readerPeak = 0;
    size_t libpngPeak = 0;
    size_t libpngBuffer = 0;
    TReaderOutput output;
};

std::map<std::string, TMemoryRow> MeasureMemory(const std::vector<TCorpusFile>& corpus) {
    std::map<std::string, TMemoryRow> rows;
    for (const auto& file : corpus) {
        if (!file.large) continue;
        TMemoryRow row;
        bench::BeginAllocationMeasure();
        DecodeWithReader(file.png, &row.output);
        row.readerPeak = bench::EndAllocationMeasure();
        bench::BeginAllocationMeasure();
        DecodeWithLibpng(file.png, &row.libpngBuffer);
        row.libpngPeak = bench::EndAllocationMeasure();
        if (gFastEngine) {
            bench::BeginAllocationMeasure();
            DecodeWithFastReader(file.png);
            row.fastPeak = bench::EndAllocationMeasure();
        }
        rows[file.name] = row;
    }
    return rows;
}

double Mib(size_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

// The fast engine beside the libpng reader. Its allowed memory is the bitmap and alpha plane, the
// reader's work row, a few rows of its own (two filtered rows, a converted row and the converter's
// scratch of 8 bytes a pixel, twice), ISA-L's inflate state with its guard, and the file's bytes it
// keeps for a replay of libpng's reading (the last deflate blocks', well under 256 KiB for these
// pictures).
void PrintFastSummary(const std::vector<TCorpusFile>& corpus, const std::map<std::string, double>& medians,
                      const std::map<std::string, TMemoryRow>& memory) {
    std::printf("\n| file | fast ms | libpng-reader ms | fast / libpng-reader | fast peak MiB | allowed MiB |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | ---: |\n");
    std::vector<std::pair<double, std::string>> suiteRatios;
    for (const auto& file : corpus) {
        const auto f = medians.find("fast/" + file.name), r = medians.find("reader/" + file.name);
        if (f == medians.end() || r == medians.end()) continue;
        const auto paired = gFastRatios.find(file.name);
        const double ratio = paired != gFastRatios.end() ? paired->second : r->second / f->second;
        if (!file.large) {
            suiteRatios.emplace_back(ratio, file.name);
            continue;
        }
        const TMemoryRow& m = memory.at(file.name);
        const size_t width = m.output.width;
        const size_t rows = 2 * (8 * width + 16) + 8 * width + 2 * (8 * width + 16);
        const size_t isal = 125 * 1024, kept = 256 * 1024;
        const size_t allowed =
            m.output.bitmapBytes + m.output.alphaBytes + m.output.rowBytes + rows + isal + kept + 64 * 1024;
        std::printf("| %s | %.1f | %.1f | %.2f | %.1f | %.1f |\n", file.name.c_str(), f->second, r->second, ratio,
                    Mib(m.fastPeak), Mib(allowed));
    }
    if (!suiteRatios.empty()) {
        std::sort(suiteRatios.begin(), suiteRatios.end());
        std::printf("\nPngSuite, %zu files: fast / libpng-reader median %.2f, lowest %.2f (%s)\n", suiteRatios.size(),
                    suiteRatios[suiteRatios.size() / 2].first, suiteRatios.front().first,
                    suiteRatios.front().second.c_str());
    }
}

void PrintSummary(const std::vector<TCorpusFile>& corpus, const std::map<std::string, double>& medians,
                  const std::map<std::string, TMemoryRow>& memory) {
    // The speed ratio is the median over back-to-back pairs; the times are the medians of the
    // separate runs.
    std::printf("\n| file | reader ms | libpng ms | reader speed / libpng | simplified ms | reader peak MiB | allowed MiB "
                "| reader's own KiB |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n");
    std::vector<std::pair<double, std::string>> suiteRatios;
    for (const auto& file : corpus) {
        const auto a = medians.find("reader/" + file.name), b = medians.find("libpng/" + file.name),
                   c = medians.find("simplified/" + file.name);
        if (a == medians.end() || b == medians.end()) continue;
        const auto paired = gPairedRatios.find(file.name);
        const double ratio = paired != gPairedRatios.end() ? paired->second : b->second / a->second;
        if (!file.large) {
            suiteRatios.emplace_back(ratio, file.name);
            continue;
        }
        const TMemoryRow& m = memory.at(file.name);
        // libpng's own working memory (zlib window, row buffers) is what (b) used besides its buffer.
        const size_t libpngOwn = m.libpngPeak - m.libpngBuffer;
        const size_t picture = libpngOwn + m.output.bitmapBytes + m.output.alphaBytes;
        const size_t allowed = picture + std::max(m.output.rowBytes, m.output.pictureBytes);
        // Beyond libpng's own and the picture: work buffer, record, decoder object.
        const double own = m.readerPeak > picture ? double(m.readerPeak - picture) / 1024.0 : 0.0;
        std::printf("| %s | %.1f | %.1f | %.3f%s | %.1f | %.1f | %.1f | %.1f |\n", file.name.c_str(), a->second,
                    b->second, ratio, ratio < 0.97 ? " (below 0.97)" : "", c != medians.end() ? c->second : 0.0,
                    Mib(m.readerPeak), Mib(allowed), own);
    }
    if (gFastEngine) PrintFastSummary(corpus, medians, memory);
    if (!suiteRatios.empty()) {
        std::sort(suiteRatios.begin(), suiteRatios.end());
        const double median = suiteRatios[suiteRatios.size() / 2].first;
        const auto below = std::count_if(suiteRatios.begin(), suiteRatios.end(), [](const auto& r) { return r.first < 0.97; });
        std::printf("\nPngSuite, %zu files: reader speed / libpng median %.3f, lowest %.3f (%s), %td below 0.97\n",
                    suiteRatios.size(), median, suiteRatios.front().first, suiteRatios.front().second.c_str(), below);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Automatic mode finds the fast plug-in beside this program, if the build put it there.
    InstallExternalLibraryCheck();
    gFastEngine = IVGlobalSettings().ResolvePngDecoder() == kPngDecoderExternal;
    if (!gFastEngine) std::fprintf(stderr, "no fast engine beside the benchmark: libpng only\n");
    IVGlobalSettings().ResolvedPngDecoder = kPngDecoderLibpng;
    benchmark::Initialize(&argc, argv);
    const std::vector<TCorpusFile> corpus = BuildCorpus();
    for (const auto& file : corpus) {
        if (!DecodeWithReader(file.png) || !DecodeWithLibpng(file.png) || (gFastEngine && !DecodeWithFastReader(file.png))) {
            std::fprintf(stderr, "%s does not decode; left out\n", file.name.c_str());
            continue;
        }
        const std::vector<uint8_t>* png = &file.png;
        auto configure = [&file](benchmark::internal::Benchmark* b) {
            b->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
            if (!file.large) b->MinTime(0.02);
        };
        configure(benchmark::RegisterBenchmark(("reader/" + file.name).c_str(), [png](benchmark::State& state) {
            for (auto _ : state) DecodeWithReader(*png);
        }));
        configure(benchmark::RegisterBenchmark(("libpng/" + file.name).c_str(), [png](benchmark::State& state) {
            for (auto _ : state) DecodeWithLibpng(*png);
        }));
        configure(benchmark::RegisterBenchmark(("simplified/" + file.name).c_str(), [png](benchmark::State& state) {
            for (auto _ : state) DecodeWithSimplifiedApi(*png);
        }));
        if (gFastEngine) {
            configure(benchmark::RegisterBenchmark(("fast/" + file.name).c_str(), [png](benchmark::State& state) {
                for (auto _ : state) DecodeWithFastReader(*png);
            }));
            auto* fastPairs = benchmark::RegisterBenchmark(("fastpairs/" + file.name).c_str(), BenchmarkFastPairs, &file);
            fastPairs->Unit(benchmark::kMillisecond);
            if (file.large) fastPairs->Iterations(kLargePairs);
            else fastPairs->MinTime(0.1);
        }
        auto* pairs = benchmark::RegisterBenchmark(("pairs/" + file.name).c_str(), BenchmarkPairs, &file);
        pairs->Unit(benchmark::kMillisecond);
        if (file.large) pairs->Iterations(kLargePairs);
        else pairs->MinTime(0.1);
    }
    const auto memory = MeasureMemory(corpus);
    bench::TMedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(corpus, reporter.Medians, memory);
    benchmark::Shutdown();
    return 0;
}
