#include "png/png_decoder_factory.h"

#include "framework/exceptions.h"
#include "imaging/global_settings.h"
#include "png/external_library.h"
#include "png/native_png_reader.h"

std::unique_ptr<TIVGenericPngR> CreatePngDecoder(uint8_t engine) {
    if (engine == kPngDecoderLibpng) return std::make_unique<TIVNativePngR>();
    // TODO: TIVExtPngR once the external back end is in the tree.
    throw EIVPNGException(MissingExternalLibraryMessage());
}
