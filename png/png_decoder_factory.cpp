/*
 * Picks the back end for an engine code: libpng for kPngDecoderLibpng, and the external-library
 * reader for any other value.
 */
#include "png/png_decoder_factory.h"

#include "platform/imaging/global_settings.h"
#include "png/ext_png_reader.h"
#include "png/native_png_reader.h"

std::unique_ptr<TIVGenericPngR> CreatePngDecoder(uint8_t engine) {
    if (engine == kPngDecoderLibpng) return std::make_unique<TIVNativePngR>();
    return std::make_unique<TIVExtPngR>();
}
