// A small program the loader tests copy beside library variants and run in a directory of their
// choosing. It prints one result line, then "--log--", then the diagnostic log as it stands.
//   extlib_probe resolve <choice>   the engine ResolvePngDecoder picks for that decoder choice
//   extlib_probe compare            TIVExtPngR::CompareSignature on a PNG signature
//   extlib_probe decode <file>      resolves automatically, then decodes the file on that engine
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decoder_harness.h"
#include "platform/framework/exceptions.h"
#include "platform/imaging/global_settings.h"
#include "png/ext_png_reader.h"
#include "png/external_library.h"
#include "tests/support/png_fixture.h"

namespace {

std::string Run(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    auto& settings = IVGlobalSettings();
    InstallExternalLibraryCheck();
    if (command == "resolve" && argc > 2) {
        settings.PngDecoderChoice = static_cast<uint8_t>(std::atoi(argv[2]));
        return "engine " + std::to_string(settings.ResolvePngDecoder());
    }
    if (command == "compare") {
        const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        TIVExtPngR decoder;
        return "compare " + std::to_string(decoder.CompareSignature(signature, 0, 8));
    }
    if (command == "decode" && argc > 2) {
        const uint8_t engine = settings.ResolvePngDecoder();
        harness::Session session(engine, fixture::ReadFile(argv[2]));
        if (!session.Open()) return "engine " + std::to_string(engine) + " not created";
        const auto result = harness::DecodeAll(session);
        return "engine " + std::to_string(engine) + " rows " + std::to_string(result.rows.size());
    }
    return "usage";
}

}  // namespace

int main(int argc, char** argv) {
    std::string result;
    try {
        result = Run(argc, argv);
    } catch (const Exception& e) {
        result = std::string("exception ") + e.Message();
    }
    std::fputs((result + "\n--log--\n" + IVGlobalSettings().DiagnosticLog).c_str(), stdout);
    return result == "usage" ? 2 : 0;
}
