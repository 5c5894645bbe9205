// Drives one decoder back end the way the PNG stream reader does, over a PNG held in memory.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/streams.h"
#include "png/generic_png_reader.h"

namespace harness {

// The engine number names the back end: 1 libpng, 2 the external library.
std::unique_ptr<TIVGenericPngR> MakeDecoder(uint8_t engine);
std::string EngineName(uint8_t engine);

// One decode: a stream over the bytes, the abort flag and the error context the reader would make.
struct Session {
    explicit Session(uint8_t engine, std::vector<uint8_t> png);
    ~Session();

    // CreateReadStruct with the system's callbacks, then SetReadFunction with the session stream.
    bool Open();

    std::vector<uint8_t> Bytes;
    TReadOnlyMemoryStream Stream;
    bool Aborted = false;
    TIVPngErrorContext Context{&Aborted, false};
    std::unique_ptr<TIVGenericPngR> Decoder;
};

struct Header {
    uint32_t width = 0, height = 0;
    int32_t bitDepth = -1, colorType = -1, interlace = -1, compression = -1, filter = -1;
};

// Reads info, header, optional transformations, then every row of every pass into rows sized from
// the header and channels reported after ReadUpdateInfo, then the end. Exceptions pass through.
struct DecodeResult {
    Header header;
    int32_t passes = 0;
    uint8_t channels = 0;
    std::vector<std::vector<uint8_t>> rows;
};
DecodeResult DecodeAll(Session& s, const std::function<void(TIVGenericPngR&)>& transform = {});

}  // namespace harness
