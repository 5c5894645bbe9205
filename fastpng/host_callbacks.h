// The viewer's side of one decode as the plug-in sees it: the error, warning and read callbacks
// handed over with the decoder. Each callback may raise (the host's own exception type); nothing
// raised there may reach the host through our C-compatible methods, so every call is wrapped and
// turned into TDecodeFailure, which each method of the decompressor turns into a result code.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>

namespace fastpng {

// Thrown inside the engine once a decode cannot go on; the host has already been told (or was the
// one that stopped it). Carries nothing: the outcome is all the method's result code says.
struct TDecodeFailure {};

class THostCallbacks {
public:
    THostCallbacks(png_structp handle, void* errorPtr, png_error_ptr errorFn, png_error_ptr warningFn)
        : FHandle(handle), FErrorPtr(errorPtr), FErrorFn(errorFn), FWarningFn(warningFn) {}

    void SetReader(void* source, png_rw_ptr readFn) {
        FSource = source;
        FReadFn = readFn;
    }
    void* Source() const { return FSource; }
    void* ErrorPtr() const { return FErrorPtr; }

    // Tells the host and stops the decode: the error callback is not expected to return.
    [[noreturn]] void Error(const char* message) const;
    // A message the host may ignore; a warning callback that raises stops the decode.
    void Warning(const char* message) const;
    // Exactly length bytes from the host's stream, or the decode stops (silently: the host's read
    // callback reports its own failures).
    void Read(uint8_t* data, size_t length) const;

private:
    png_structp FHandle;
    void* FErrorPtr;
    png_error_ptr FErrorFn;
    png_error_ptr FWarningFn;
    void* FSource = nullptr;
    png_rw_ptr FReadFn = nullptr;
};

}  // namespace fastpng
