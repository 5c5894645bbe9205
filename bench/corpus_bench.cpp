// Real pictures by category, each decoded by the viewer's reader on the fast engine and by the
// packaged decoders a program could use instead, from the same bytes in memory:
//   fast          DecodePngStream on the fast engine (libimgext-mp.so beside this program);
//   libpng-rows   libpng's low-level API with the reader's transformations, one row per call;
//   simplified    libpng's simplified API (png_image) to BGR or BGRA;
//   spng          libspng to RGB8 or RGBA8 (tRNS as alpha);
//   stb           stb_image to 3 or 4 channels;
//   floor         the picture's image data inflated by ISA-L alone, in one call (no chunks, no
//                 unfiltering, no conversion): what no decoder can go below;
//   zlib-alone    the same inflated by zlib alone, in one call, for comparison.
// Every decoder must give the reader's pixels (colour and alpha) before anything is timed; a
// peer that does not for some file is named, and that file is timed for it all the same.
// One benchmark per category and decoder, each iteration decoding all the category's pictures
// once; run with --benchmark_enable_random_interleaving=true and repetitions, the medians of
// CPU time go into the table printed at the end.
//
// The corpus comes from Debian packages (scripts/deps.sh bench) through
// bench/collect_corpus.py, which writes the manifest this program reads:
//   bench/collect_corpus.py build/bench/corpus.tsv
//   build/bench/bench/corpus_bench --corpus=build/bench/corpus.tsv
//       --benchmark_enable_random_interleaving=true --benchmark_repetitions=9   (one command line)
#include <benchmark/benchmark.h>
#include <isa-l/igzip_lib.h>
#include <png.h>
#include <spng.h>
#include <stb/stb_image.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "libpng_rows.h"
#include "median_collector.h"
#include "platform/imaging/global_settings.h"
#include "png/external_library.h"
#include "tests/support/memory_decode.h"
#include "tests/support/png_fixture.h"

namespace {

// ---- The corpus ---------------------------------------------------------------------------------

struct TPicture {
    std::string Category;
    std::string Source;  // the file it comes from, and how it was made when not its own bytes
    std::vector<uint8_t> Png;
    std::vector<uint8_t> ImageData;  // the IDAT chunks' contents, joined: the floor inflates them
    size_t FilteredBytes = 0;
};

using TRgbaImage = std::vector<uint8_t>;  // 4 bytes a pixel, rows top-down

struct TJpeg {
    int Width = 0, Height = 0;
    std::unique_ptr<uint8_t, decltype(&stbi_image_free)> Pixels{nullptr, stbi_image_free};
};

// Photographs ship as JPEG; the corpus holds them as PNG the way an ordinary encoder writes them.
std::optional<std::vector<uint8_t>> EncodePhoto(const std::string& path, const std::string& recipe) {
    TJpeg jpeg;
    int channels = 0;
    jpeg.Pixels.reset(stbi_load(path.c_str(), &jpeg.Width, &jpeg.Height, &channels, 3));
    if (!jpeg.Pixels) return std::nullopt;
    const uint8_t* p = jpeg.Pixels.get();
    fixture::PngRecipe png;
    png.colorType = 2;
    if (recipe == "photo-16") {
        // Halved by 2x2 sums scaled to 16 bits: the low bytes carry detail, not copies.
        png.width = uint32_t(jpeg.Width / 2);
        png.height = uint32_t(jpeg.Height / 2);
        png.bitDepth = 16;
        png.rows.assign(png.height, std::vector<uint8_t>(size_t(png.width) * 6));
        const size_t stride = size_t(jpeg.Width) * 3;
        for (uint32_t y = 0; y < png.height; ++y)
            for (uint32_t x = 0; x < png.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const uint8_t* q = p + 2 * y * stride + 2 * x * 3 + c;
                    const unsigned sum = q[0] + q[3] + q[stride] + q[stride + 3];
                    const unsigned v = sum * 65535u / 1020u;
                    png.rows[y][6 * x + 2 * c] = uint8_t(v >> 8);
                    png.rows[y][6 * x + 2 * c + 1] = uint8_t(v);
                }
    } else {
        png.width = uint32_t(jpeg.Width);
        png.height = uint32_t(jpeg.Height);
        png.interlaced = recipe == "photo-interlaced";
        png.rows.resize(png.height);
        for (uint32_t y = 0; y < png.height; ++y) png.rows[y].assign(p + y * png.width * 3, p + (y + 1) * png.width * 3);
    }
    return fixture::Encode(png);
}

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The joined image data and the size of the filtered rows it inflates to.
bool ExtractImageData(TPicture& picture) {
    const std::vector<uint8_t>& png = picture.Png;
    if (png.size() < 33) return false;
    const uint32_t width = BigEndian32(&png[16]), height = BigEndian32(&png[20]);
    const int depth = png[24], colour = png[25], interlace = png[28];
    const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const size_t pixelBits = size_t(depth) * size_t(channels);
    auto rowBytes = [&](size_t w) { return (w * pixelBits + 7) / 8; };
    if (interlace == 0) {
        picture.FilteredBytes = (rowBytes(width) + 1) * height;
    } else {
        static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
        static const int y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int pass = 0; pass < 7; ++pass) {
            const size_t w = (width + dx[pass] - 1 - x0[pass]) / dx[pass];
            const size_t h = (height + dy[pass] - 1 - y0[pass]) / dy[pass];
            if (w != 0 && h != 0) picture.FilteredBytes += (rowBytes(w) + 1) * h;
        }
    }
    for (const auto& chunk : fixture::Chunks(png))
        if (chunk.type == "IDAT")
            picture.ImageData.insert(picture.ImageData.end(), png.begin() + long(chunk.offset + 8),
                                     png.begin() + long(chunk.offset + 8 + chunk.length));
    return !picture.ImageData.empty();
}

std::vector<TPicture> LoadCorpus(const std::string& manifest) {
    std::vector<TPicture> corpus;
    std::ifstream in(manifest);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string category, recipe, path;
        if (!std::getline(fields, category, '\t') || !std::getline(fields, recipe, '\t') || !std::getline(fields, path))
            continue;
        TPicture picture;
        picture.Category = category;
        picture.Source = recipe == "file" ? path : path + " (" + recipe + ")";
        if (recipe == "file") {
            picture.Png = fixture::ReadFile(path);
        } else if (auto encoded = EncodePhoto(path, recipe)) {
            picture.Png = std::move(*encoded);
        }
        if (picture.Png.empty() || !ExtractImageData(picture)) {
            std::fprintf(stderr, "%s: cannot be read; left out\n", picture.Source.c_str());
            continue;
        }
        corpus.push_back(std::move(picture));
    }
    return corpus;
}

// ---- The decoders, each also able to hand back its pixels for the identity check ----------------

// The reader's result in RGBA: 1-bit grey as 0 and 255, no alpha plane as opaque.
bool DecodeWithFastReader(const std::vector<uint8_t>& png, TRgbaImage* rgba) {
    IVGlobalSettings().ResolvedPngDecoder = kPngDecoderExternal;
    fixture::TMemoryDecode read;
    read.Run(png);
    TIVBitmap& bitmap = read.Bitmap;
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
    if (read.Aborted) return false;
    if (!rgba) return true;
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    rgba->assign(size_t(w) * size_t(h) * 4, 255);
    const TIVBitmap* alpha = bitmap.HasAlphaChannel() ? bitmap.AlphaChannel() : nullptr;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        uint8_t* out = rgba->data() + size_t(y) * size_t(w) * 4;
        for (int32_t x = 0; x < w; ++x, out += 4) {
            if (bitmap.PixelFormat() == iv1g) {
                out[0] = out[1] = out[2] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            } else if (bitmap.PixelFormat() == iv24RGB) {
                out[0] = row[3 * x + 2];
                out[1] = row[3 * x + 1];
                out[2] = row[3 * x];
            } else {
                return false;
            }
            if (alpha) out[3] = alpha->ScanLine(y)[x];
        }
    }
    return true;
}

// Colour order of a decoder's output and what its pixels hold.
struct TLayout {
    int Channels = 3;     // 3 or 4, or 0 for 1-bit grey as stored
    bool Bgr = false;
};

void ToRgba(const uint8_t* pixels, size_t width, size_t height, size_t stride, TLayout layout, TRgbaImage& rgba) {
    rgba.assign(width * height * 4, 255);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + y * stride;
        uint8_t* out = rgba.data() + y * width * 4;
        for (size_t x = 0; x < width; ++x, out += 4) {
            if (layout.Channels == 0) {
                out[0] = out[1] = out[2] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                continue;
            }
            const uint8_t* p = row + x * size_t(layout.Channels);
            out[0] = p[layout.Bgr ? 2 : 0];
            out[1] = p[1];
            out[2] = p[layout.Bgr ? 0 : 2];
            if (layout.Channels == 4) out[3] = p[3];
        }
    }
}

bool DecodeWithLibpngRows(const std::vector<uint8_t>& png, TRgbaImage* rgba) {
    return bench::DecodeWithLibpngRows(png, true, [rgba](const bench::TLibpngRows& rows) {
        if (rgba)
            ToRgba(rows.Pixels, rows.Width, rows.Height, rows.RowBytes, TLayout{rows.Transformed ? rows.Channels : 0, true},
                   *rgba);
    });
}

bool DecodeWithSimplified(const std::vector<uint8_t>& png, TRgbaImage* rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr) != 0;
    benchmark::DoNotOptimize(buffer.data());
    if (ok && rgba)
        ToRgba(buffer.data(), image.width, image.height, PNG_IMAGE_ROW_STRIDE(image), TLayout{alpha ? 4 : 3, true}, *rgba);
    png_image_free(&image);
    return ok;
}

// Whether the picture carries alpha (colour types 4 and 6, or a tRNS chunk).
bool HasAlpha(const std::vector<uint8_t>& png) {
    if (png.size() > 25 && (png[25] & 4) != 0) return true;
    for (const auto& chunk : fixture::Chunks(png))
        if (chunk.type == "tRNS") return true;
    return false;
}

bool DecodeWithSpng(const std::vector<uint8_t>& png, TRgbaImage* rgba) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(0), spng_ctx_free);
    if (!context || spng_set_png_buffer(context.get(), png.data(), png.size()) != 0) return false;
    const bool alpha = HasAlpha(png);
    const int format = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    size_t bytes = 0;
    if (spng_decoded_image_size(context.get(), format, &bytes) != 0) return false;
    std::unique_ptr<uint8_t, decltype(&std::free)> buffer(static_cast<uint8_t*>(std::malloc(bytes)), std::free);
    if (!buffer || spng_decode_image(context.get(), buffer.get(), bytes, format, SPNG_DECODE_TRNS) != 0) return false;
    benchmark::DoNotOptimize(buffer.get());
    if (rgba) {
        spng_ihdr header{};
        spng_get_ihdr(context.get(), &header);
        const size_t channels = alpha ? 4 : 3;
        ToRgba(buffer.get(), header.width, header.height, header.width * channels, TLayout{int(channels), false}, *rgba);
    }
    return true;
}

bool DecodeWithStb(const std::vector<uint8_t>& png, TRgbaImage* rgba) {
    const int channels = HasAlpha(png) ? 4 : 3;
    int width = 0, height = 0, stored = 0;
    std::unique_ptr<uint8_t, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(png.data(), int(png.size()), &width, &height, &stored, channels), stbi_image_free);
    if (!pixels) return false;
    benchmark::DoNotOptimize(pixels.get());
    if (rgba) ToRgba(pixels.get(), size_t(width), size_t(height), size_t(width) * channels, TLayout{channels, false}, *rgba);
    return true;
}

// The floor: one ISA-L call over the joined image data, checking the zlib header and Adler-32.
struct TFloorBuffers {
    std::unique_ptr<inflate_state> State = std::make_unique<inflate_state>();
    std::vector<uint8_t> Output;
};

bool InflateImageData(const TPicture& picture, TFloorBuffers& buffers) {
    if (buffers.Output.size() < picture.FilteredBytes + 1) buffers.Output.resize(picture.FilteredBytes + 1);
    inflate_state& state = *buffers.State;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_ZLIB;
    state.next_in = const_cast<uint8_t*>(picture.ImageData.data());
    state.avail_in = uint32_t(picture.ImageData.size());
    state.next_out = buffers.Output.data();
    state.avail_out = uint32_t(buffers.Output.size());
    const int result = isal_inflate(&state);
    benchmark::DoNotOptimize(buffers.Output.data());
    return result == ISAL_DECOMP_OK && state.block_state == ISAL_BLOCK_FINISH &&
           state.total_out == picture.FilteredBytes;
}

// The same with zlib alone (one inflate call, its own Adler-32), for comparison with ISA-L's floor.
bool InflateImageDataWithZlib(const TPicture& picture, TFloorBuffers& buffers) {
    if (buffers.Output.size() < picture.FilteredBytes + 1) buffers.Output.resize(picture.FilteredBytes + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<uint8_t*>(picture.ImageData.data());
    z.avail_in = uInt(picture.ImageData.size());
    z.next_out = buffers.Output.data();
    z.avail_out = uInt(buffers.Output.size());
    const int result = inflate(&z, Z_FINISH);
    const bool complete = result == Z_STREAM_END && z.total_out == picture.FilteredBytes;
    inflateEnd(&z);
    benchmark::DoNotOptimize(buffers.Output.data());
    return complete;
}

struct TDecoder {
    const char* Name;
    bool (*Decode)(const std::vector<uint8_t>&, TRgbaImage*);
    bool Packaged;  // a decoder a program could link instead of the fast engine
};

const TDecoder kDecoders[] = {
    {"fast", DecodeWithFastReader, false},
    {"libpng-rows", DecodeWithLibpngRows, true},
    {"simplified", DecodeWithSimplified, true},
    {"spng", DecodeWithSpng, true},
    {"stb", DecodeWithStb, true},
};

// ---- Running and the table --------------------------------------------------------------------------

using TCategories = std::map<std::string, std::vector<const TPicture*>>;

// Every peer against the reader's pixels; the files where a peer differs are listed.
std::map<std::string, std::map<std::string, int>> CheckIdentity(const std::vector<TPicture>& corpus) {
    std::map<std::string, std::map<std::string, int>> differing;  // decoder -> category -> files
    TRgbaImage expected, got;
    TFloorBuffers floor;
    for (const auto& picture : corpus) {
        if (!DecodeWithFastReader(picture.Png, &expected)) {
            std::fprintf(stderr, "%s: the fast reader fails\n", picture.Source.c_str());
            differing["fast"][picture.Category]++;
            continue;
        }
        if (!InflateImageData(picture, floor)) {
            std::fprintf(stderr, "%s: ISA-L alone cannot inflate its image data\n", picture.Source.c_str());
            differing["floor"][picture.Category]++;
        }
        for (const auto& decoder : kDecoders) {
            if (!decoder.Packaged) continue;
            if (!decoder.Decode(picture.Png, &got) || got != expected) {
                std::fprintf(stderr, "%s: %s gives other pixels\n", picture.Source.c_str(), decoder.Name);
                differing[decoder.Name][picture.Category]++;
            }
        }
    }
    return differing;
}

constexpr const char* kColumns[] = {"fast", "libpng-rows", "simplified", "spng", "stb", "floor", "zlib-alone"};

void PrintTable(const TCategories& categories, const std::map<std::string, double>& medians,
                const std::map<std::string, std::map<std::string, int>>& differing) {
    std::map<std::string, double> whole;
    bool complete = true;
    auto median = [&](const std::string& category, const std::string& decoder) -> std::optional<double> {
        const auto found = medians.find(category + "/" + decoder);
        if (found == medians.end()) return std::nullopt;
        return found->second;
    };
    std::printf("\nMedians of CPU time, ms per decode of the whole category.\n\n");
    std::printf("| category | files | fast | libpng-rows | simplified | spng | stb | floor | zlib alone | fastest peer "
                "| fast vs it | fast vs libpng-rows | fast / floor |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- | ---: | ---: | ---: |\n");
    auto row = [&](const std::string& label, size_t files, const std::map<std::string, double>& times) {
        std::printf("| %s | %zu", label.c_str(), files);
        for (const char* name : kColumns) {
            const auto t = times.find(name);
            if (t != times.end()) std::printf(" | %.2f", t->second);
            else std::printf(" | -");
        }
        std::string fastest;
        double best = 0;
        for (const auto& decoder : kDecoders) {
            const auto t = times.find(decoder.Name);
            if (decoder.Packaged && t != times.end() && (fastest.empty() || t->second < best)) {
                fastest = decoder.Name;
                best = t->second;
            }
        }
        const auto fast = times.find("fast"), rows = times.find("libpng-rows"), floor = times.find("floor");
        if (fast == times.end() || fastest.empty()) {
            std::printf(" | - | - | - | - |\n");
            return;
        }
        std::printf(" | %s | %.2fx | %.2fx | %.2f |\n", fastest.c_str(), best / fast->second,
                    rows != times.end() ? rows->second / fast->second : 0.0,
                    floor != times.end() ? fast->second / floor->second : 0.0);
    };
    size_t files = 0;
    for (const auto& [category, pictures] : categories) {
        std::map<std::string, double> times;
        for (const char* name : kColumns) {
            if (const auto t = median(category, name)) {
                times[name] = *t;
                whole[name] += *t;
            } else {
                complete = false;
            }
        }
        files += pictures.size();
        row(category, pictures.size(), times);
    }
    if (complete) row("whole corpus", files, whole);
    if (!differing.empty()) {
        std::printf("\nFiles whose pixels differ from the reader's (timed all the same):\n");
        for (const auto& [decoder, byCategory] : differing)
            for (const auto& [category, count] : byCategory)
                std::printf("  %s, %s: %d\n", decoder.c_str(), category.c_str(), count);
    }
}

std::string TakeCorpusArgument(int& argc, char** argv) {
    std::string manifest;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--corpus=", 0) == 0) manifest = argument.substr(9);
        else argv[kept++] = argv[i];
    }
    argc = kept;
    return manifest;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string manifest = TakeCorpusArgument(argc, argv);
    if (manifest.empty()) {
        std::fprintf(stderr, "usage: corpus_bench --corpus=MANIFEST [benchmark options]\n"
                             "(scripts/deps.sh bench, then bench/collect_corpus.py MANIFEST)\n");
        return 2;
    }
    // Automatic mode finds the fast plug-in beside this program.
    InstallExternalLibraryCheck();
    if (IVGlobalSettings().ResolvePngDecoder() != kPngDecoderExternal) {
        std::fprintf(stderr, "no fast engine beside the benchmark\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    static const std::vector<TPicture> corpus = LoadCorpus(manifest);
    if (corpus.empty()) {
        std::fprintf(stderr, "%s names no picture that can be read\n", manifest.c_str());
        return 1;
    }
    const auto differing = CheckIdentity(corpus);
    static TCategories categories;
    for (const auto& picture : corpus) categories[picture.Category].push_back(&picture);

    for (const auto& [category, pictures] : categories) {
        const std::vector<const TPicture*>* files = &pictures;
        for (const auto& decoder : kDecoders) {
            const auto decode = decoder.Decode;
            benchmark::RegisterBenchmark((category + "/" + decoder.Name).c_str(), [files, decode](benchmark::State& state) {
                for (auto _ : state)
                    for (const TPicture* picture : *files) decode(picture->Png, nullptr);
            })->Unit(benchmark::kMillisecond)->MinTime(0.2)->ReportAggregatesOnly(true);
        }
        benchmark::RegisterBenchmark((category + "/floor").c_str(), [files](benchmark::State& state) {
            TFloorBuffers buffers;
            for (auto _ : state)
                for (const TPicture* picture : *files) InflateImageData(*picture, buffers);
        })->Unit(benchmark::kMillisecond)->MinTime(0.2)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark((category + "/zlib-alone").c_str(), [files](benchmark::State& state) {
            TFloorBuffers buffers;
            for (auto _ : state)
                for (const TPicture* picture : *files) InflateImageDataWithZlib(*picture, buffers);
        })->Unit(benchmark::kMillisecond)->MinTime(0.2)->ReportAggregatesOnly(true);
    }
    bench::TMedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable(categories, reporter.Medians, differing);
    benchmark::Shutdown();
    return 0;
}
