// Shared pieces of the stream reader's tests: a decoder decorator that records and can disturb the
// calls, one-call decoding of an in-memory PNG, and an independent model of the expected pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/io_params.h"
#include "platform/imaging/progress.h"
#include "png/generic_png_reader.h"
#include "tests/support/png_fixture.h"

namespace reader_test {

// What a spying decoder saw, and how it is told to misbehave. Shared with the test, which keeps it
// after the reader has freed the decoder.
struct TSpyScript {
    std::vector<std::string> calls;          // operation names in call order
    TIVPngErrorContext* errorContext = nullptr;  // the error pointer handed to CreateReadStruct
    int objectsFreed = 0;
    // Runs before an operation is forwarded (after it is recorded); may raise to make it fail.
    std::function<void(const std::string& operation)> before;
    std::optional<bool> createResult;      // reported by CreateReadStruct instead of the decoder's
    std::optional<uint8_t> channels;       // reported by GetChannels
    std::optional<int32_t> paletteCount;   // reported by GetPalette (result 1)
    std::optional<int32_t> passes;         // reported by SetInterlaceHandling
    std::optional<int32_t> transparencyCount;  // reported by GetTransparency with the real table

    // The transformation requests, in order.
    std::vector<std::string> Requests() const;
    int Count(const std::string& operation) const;
};

// The real back end of an engine (1 libpng, 2 external library), wrapped.
std::unique_ptr<TIVGenericPngR> MakeSpy(uint8_t engine, std::shared_ptr<TSpyScript> script);

struct TDecodeOptions {
    bool nativePixelFormat = false;
    bool parametersOnly = false;
    bool withProgress = true;
    // Called from the progress handler after the percent was recorded.
    std::function<void(int32_t percent, bool& abortFlag)> onProgress;
    std::shared_ptr<TSpyScript> spy;  // null: DecodePngStream with the plain back end
    bool sizeUnknown = false;  // the stream cannot tell its size (as a pipe cannot)
    TRGB defaultBackground{7, 8, 9};
};

struct TDecoded {
    std::unique_ptr<TIVBitmap> bitmap = std::make_unique<TIVBitmap>();
    TIOParams params;
    TIVProgressInfo progress;
    bool aborted = false;
    std::vector<int32_t> percents;
    std::vector<TObject*> senders;
};

// Decodes the bytes with the engine currently resolved in the global settings.
std::unique_ptr<TDecoded> Decode(const std::vector<uint8_t>& png, const TDecodeOptions& options = {});
// The same into a prepared result (bitmap and record as the test set them up).
void DecodeInto(TDecoded& result, const std::vector<uint8_t>& png, const TDecodeOptions& options = {});

// The engine this test executable reads with: libpng, or the external library when the accepted
// plug-in lies beside the executable (reader_ext_tests), found there by automatic resolution.
uint8_t EngineUnderTest();
// Forces the engine for the rest of the process, as a resolved choice does.
void UseEngine(uint8_t engine);

// The bitmap a correct read of the fixture produces, computed from the fixture's stored rows.
struct TExpectedPicture {
    TIVPixelFormat format = ivNone;
    std::vector<std::vector<uint8_t>> rows;   // in the bitmap's layout
    std::vector<std::vector<uint8_t>> alpha;  // empty: no alpha plane
};
enum class TAlphaRule { None, WhenTRNS, Always, FromTRNSTable };
TExpectedPicture ExpectedPicture(const fixture::PngRecipe& recipe, TIVPixelFormat format, TAlphaRule alpha);

// Compares the bitmap (and its alpha plane) with the expectation; empty when equal, else the
// first difference in words.
std::string DifferenceFrom(const TIVBitmap& bitmap, const TExpectedPicture& expected);

// Copies of the bitmap's rows (and alpha rows), for comparing two reads.
std::vector<std::vector<uint8_t>> RowsOf(const TIVBitmap& bitmap);

}  // namespace reader_test
