#include "fastpng/host_callbacks.h"

namespace fastpng {

void THostCallbacks::Error(const char* message) const {
    try {
        if (FErrorFn != nullptr) FErrorFn(FHandle, message);
    } catch (...) {
        // The usual way out of the host's error callback; the decode stops either way.
    }
    throw TDecodeFailure{};
}

void THostCallbacks::Warning(const char* message) const {
    bool raised = false;
    try {
        if (FWarningFn != nullptr) FWarningFn(FHandle, message);
    } catch (...) {
        raised = true;
    }
    if (raised) throw TDecodeFailure{};
}

void THostCallbacks::Read(uint8_t* data, size_t length) const {
    bool failed = FReadFn == nullptr;
    try {
        if (!failed) FReadFn(FHandle, data, length);
    } catch (...) {
        failed = true;
    }
    if (failed) throw TDecodeFailure{};
}

}  // namespace fastpng
