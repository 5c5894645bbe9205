/*
 * Builds a PNG decoder for an engine number and drives it in the same call order as a stream load.
 * A Session owns the bytes, a memory stream over them, the abort flag, the error context and the
 * decoder. Open registers the callbacks and the read function. DecodeAll then reads the info, the
 * header, any transformations, every row of every pass and the end.
 */
#include "decoder_harness.h"

#include <stdexcept>

#include "platform/imaging/global_settings.h"
#include "png/ext_png_reader.h"
#include "png/native_png_reader.h"

namespace harness {

std::unique_ptr<TIVGenericPngR> MakeDecoder(uint8_t engine) {
    switch (engine) {
    case kPngDecoderLibpng: return std::make_unique<TIVNativePngR>();
    case kPngDecoderExternal: return std::make_unique<TIVExtPngR>();
    default: throw std::logic_error("no back end for engine " + std::to_string(engine));
    }
}

// Any number other than kPngDecoderLibpng reads as external, even a number MakeDecoder rejects.
std::string EngineName(uint8_t engine) { return engine == kPngDecoderLibpng ? "libpng" : "external"; }

// Members are built in declaration order, so Bytes is filled before Stream points into it; the
// bytes must not be resized while the stream is in use.
Session::Session(uint8_t engine, std::vector<uint8_t> png)
    : Bytes(std::move(png)), Stream(Bytes.data(), Bytes.size()), Decoder(MakeDecoder(engine)) {
    // The callbacks pick their road from the resolved engine, as they do inside a load.
    IVGlobalSettings().ResolvedPngDecoder = engine;
}

Session::~Session() {
    if (Decoder) Decoder->DestroyReadStruct();
}

bool Session::Open() {
    // Context holds a pointer to Aborted, so the Session must stay where it is while the decoder
    // can call back.
    if (!Decoder->CreateReadStruct(&Context, PngErrorCallback, PngWarningCallback)) return false;
    Decoder->SetReadFunction(&Stream, PngReadCallback);
    return true;
}

DecodeResult DecodeAll(Session& s, const std::function<void(TIVGenericPngR&)>& transform) {
    DecodeResult r;
    auto& d = *s.Decoder;
    d.ReadInfo();
    if (d.GetHeader(&r.header.width, &r.header.height, &r.header.bitDepth, &r.header.colorType,
                    &r.header.interlace, &r.header.compression, &r.header.filter) == 0)
        throw std::runtime_error("header not filled");
    if (transform) transform(d);
    // Transformations are applied before this call and before ReadUpdateInfo, so the second header
    // and the channel count describe the output rows.
    r.passes = d.SetInterlaceHandling();
    d.ReadUpdateInfo();
    r.channels = d.GetChannels();
    Header after;
    d.GetHeader(&after.width, &after.height, &after.bitDepth, &after.colorType, &after.interlace, &after.compression,
                &after.filter);
    // Rounds bits up to whole bytes: width 9, 4 channels and depth 8 give 36 bytes; width 3, 1
    // channel and depth 1 give 1.
    const size_t rowBytes = (size_t(after.width) * r.channels * size_t(after.bitDepth) + 7) / 8;
    r.rows.assign(after.height, std::vector<uint8_t>(rowBytes, 0));
    for (int32_t pass = 0; pass < r.passes; ++pass) {
        for (auto& row : r.rows) {
            uint8_t* p = row.data();
            d.ReadRows(&p, nullptr, 1, &s.Context);
        }
    }
    d.ReadEnd();
    return r;
}

}  // namespace harness
