// Loading and checking the external imaging library: process-wide state (module, file version,
// TExtLib reference, creation function, loading lock, candidate files), loaded at most once and
// kept for the rest of the process. Every step is written to IVGlobalSettings().DiagnosticLog.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/os/dynamic_library.h"
#include "png/extlib_abi.h"

// The library files looked for, in this order, beside the executable and on the search path, as
// this system names library files ("imgext-mp.dll" on Windows, "libimgext-mp.so" on Linux).
inline const std::array<std::string, 5> kExternalLibraryCandidates = {
    os::LibraryFileName("imgext-mp"), os::LibraryFileName("imgext"), os::LibraryFileName("imgext32"),
    os::LibraryFileName("extlib"), os::LibraryFileName("extlib32")};

// The message of EIVPNGException when the library is needed but missing or outdated.
std::string MissingExternalLibraryMessage();

// True when a library is loaded, holds a TExtLib reference, and both its file version and its
// reported version are exactly "5.4.0.0". Loads first when nothing is held (exeDirMode: look beside
// the executable; else on the search path), trying the candidates in order under the loading lock
// until one file loads and its extlib_create hands back a library. Logs the mismatch lines when the
// answer is false.
bool ExternalLibraryAvailable(bool exeDirMode);

// Loads (search-path mode) when nothing is held; returns the held reference, possibly null.
extlib::TExtLib* GetExternalLibrary();

// The held reference without loading anything (the callbacks use this); null when none.
extlib::TExtLib* HeldExternalLibrary();

// Hands ExternalLibraryAvailable to the global settings object, whose ResolvePngDecoder asks it in
// executable-directory mode. The PNG format registration calls this once at start; until then the
// external library counts as absent and automatic mode resolves to libpng.
void InstallExternalLibraryCheck();

// Raises EComError for a negative result code of a library method.
void CheckExtLibResult(int32_t result);

// A counted reference to a library object: released when replaced or destroyed.
template <class T>
class TExtLibRef {
public:
    TExtLibRef() = default;
    TExtLibRef(const TExtLibRef&) = delete;
    TExtLibRef& operator=(const TExtLibRef&) = delete;
    TExtLibRef(TExtLibRef&& other) noexcept : FObject(std::exchange(other.FObject, nullptr)) {}
    TExtLibRef& operator=(TExtLibRef&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.FObject, nullptr));
        return *this;
    }
    ~TExtLibRef() { Reset(); }

    T* Get() const { return FObject; }
    T* operator->() const { return FObject; }
    explicit operator bool() const { return FObject != nullptr; }

    // Takes over a reference that a library method handed out (already counted).
    void Reset(T* object = nullptr) {
        T* old = std::exchange(FObject, object);
        if (old) old->Release(nullptr);
    }
    // The address a library method fills; whatever was held is released first.
    T** Receive() {
        Reset();
        return &FObject;
    }

private:
    T* FObject = nullptr;
};
