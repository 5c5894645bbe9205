/*
 * Resolves the PNG decoder once, keeps a size-capped diagnostic log and holds the single settings
 * instance.
 */
#include "global_settings.h"

uint8_t TIVGlobalSettings::ResolvePngDecoder(bool Force) {
    uint8_t value = ResolvedPngDecoder;
    if (Force || value == 0) value = PngDecoderChoice;
    // Both automatic values pick the external library only when its check is installed and answers
    // true; otherwise libpng.
    if (value == kPngDecoderAutomatic || value == kPngDecoderAutomatic2) {
        const bool external = ExternalPngLibraryAvailable != nullptr && ExternalPngLibraryAvailable(true);
        value = external ? kPngDecoderExternal : kPngDecoderLibpng;
    }
    ResolvedPngDecoder = value;
    return value;
}

void TIVGlobalSettings::AppendDiagnostic(const std::string& message) {
    // The length is checked before appending, so the last message can carry the log past the
    // limit.
    if (DiagnosticLog.size() > kDiagnosticLogLimit) return;
    DiagnosticLog += message;
    DiagnosticLog += "\r\n";
}

TIVGlobalSettings& IVGlobalSettings() {
    static TIVGlobalSettings settings;
    return settings;
}
