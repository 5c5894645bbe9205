// Process-wide settings of the imaging layer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/imaging/picture_limits.h"

enum : uint8_t {
    kPngDecoderAutomatic = 0,
    kPngDecoderLibpng = 1,
    kPngDecoderExternal = 2,
    kPngDecoderWIC = 3,
    kPngDecoderAutomatic2 = 4,  // resolved as automatic
};

class TIVGlobalSettings {
public:
    uint8_t PngDecoderChoice = kPngDecoderAutomatic;
    uint8_t ResolvedPngDecoder = 0;  // 0: not yet resolved
    int32_t DefaultDpiX = 300;
    int32_t DefaultDpiY = 300;
    std::string SystemImagingExtensions;
    std::string DiagnosticLog;

    // The largest picture a read accepts and the text entries it copies (see picture_limits.h).
    // Callers such as the fuzz targets lower them to keep their own memory small; each read takes
    // its copy when it starts. Parameters-only reads allocate no pixels and are not limited by size.
    TPictureLimits Limits;

    // The PNG layer hands in its external-library check (executable-directory mode flag) once at
    // start, so this layer never depends on the PNG layer; without it the library counts as absent.
    bool (*ExternalPngLibraryAvailable)(bool exeDirMode) = nullptr;

    // Resolves PngDecoderChoice once per process (or again when forced) and returns 1, 2 or 3.
    uint8_t ResolvePngDecoder(bool Force = false);

    // Appends message + CR LF while the log is at most kDiagnosticLogLimit characters long.
    void AppendDiagnostic(const std::string& message);
    static constexpr size_t kDiagnosticLogLimit = 2000;
};

TIVGlobalSettings& IVGlobalSettings();
