#include "png/generic_png_reader.h"

#include <cstring>

#include "platform/framework/exceptions.h"
#include "platform/framework/streams.h"
#include "platform/imaging/global_settings.h"
#include "png/external_library.h"

// The decoder's callbacks. On the libpng engine they run inside libpng's C frames, where no C++
// exception may pass: they leave through png_longjmp to the jump boundary of the running back-end
// operation, which raises EAbort there. On any other engine the caller is the external library's
// own trampoline, which accepts an exception, so they raise EAbort directly.

namespace {

bool LibpngEngine() { return IVGlobalSettings().ResolvedPngDecoder == kPngDecoderLibpng; }

constexpr const char* kExtraCompressedData = "Extra compressed data";

void NoteError(TIVPngErrorContext* context, png_const_charp message) {
    if (context == nullptr) return;
    if (message != nullptr && std::strcmp(message, kExtraCompressedData) == 0) {
        context->ExtraCompressedData = true;
    } else {
        context->ExtraCompressedData = false;
        if (context->AbortFlag != nullptr) *context->AbortFlag = true;
    }
}

// The pointer the external library keeps for its decoder handle, or null when it has none.
void* ExternalPointer(png_structp handle, bool errorPointer) {
    extlib::TExtLib* library = HeldExternalLibrary();
    if (library == nullptr) return nullptr;
    void* pointer = nullptr;
    const int32_t result =
        errorPointer ? library->GetPNGErrorPtr(handle, &pointer) : library->GetPNGIOPtr(handle, &pointer);
    return result < 0 ? nullptr : pointer;
}

// Fills the whole buffer from the stream; false when the stream ends first.
bool ReadExactly(TStream& stream, png_bytep data, size_t length) {
    while (length > 0) {
        const int64_t want = length > size_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(length);
        const int64_t got = stream.Read(data, want);
        if (got <= 0 || got > want) return false;
        data += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

void PngErrorCallback(png_structp handle, png_const_charp message) {
    if (LibpngEngine()) {
        NoteError(static_cast<TIVPngErrorContext*>(png_get_error_ptr(handle)), message);
        png_longjmp(handle, 1);
    }
    NoteError(static_cast<TIVPngErrorContext*>(ExternalPointer(handle, true)), message);
    throw EAbort();
}

void PngWarningCallback(png_structp, png_const_charp) {}

void PngReadCallback(png_structp handle, png_bytep data, size_t length) {
    if (LibpngEngine()) {
        // Whatever the stream raises must stop here, before libpng's frames; the flag is decided
        // outside the handler so that the jump never leaves a catch block.
        bool complete = false;
        try {
            auto* stream = static_cast<TStream*>(png_get_io_ptr(handle));
            complete = stream != nullptr && ReadExactly(*stream, data, length);
        } catch (...) {
            complete = false;
        }
        if (!complete) png_longjmp(handle, 1);
        return;
    }
    auto* stream = static_cast<TStream*>(ExternalPointer(handle, false));
    if (stream == nullptr || !ReadExactly(*stream, data, length)) throw EAbort();
}
