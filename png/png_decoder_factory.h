// Which decoder object the PNG stream reader drives. DecodePngStream uses the back end of the
// resolved engine; tests hand in a factory that wraps it to watch the calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/framework/streams.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/io_params.h"
#include "platform/imaging/progress.h"
#include "png/generic_png_reader.h"

// Makes a constructed (not yet created) decoder for engine 1 (libpng) or 2 (external library).
using TPngDecoderFactory = std::function<std::unique_ptr<TIVGenericPngR>(uint8_t engine)>;

std::unique_ptr<TIVGenericPngR> CreatePngDecoder(uint8_t engine);

// DecodePngStream with the decoder made by createDecoder.
void DecodePngStreamUsing(const TPngDecoderFactory& createDecoder, TStream& stream, TIVBitmap& bitmap,
                          TIOParams& params, TIVProgressInfo& progress, bool parametersOnly);
