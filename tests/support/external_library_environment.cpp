/*
 * Registers a GoogleTest environment that installs the external-library check and fails set-up
 * unless the PNG decoder resolves to the external library.
 */
#include "tests/support/external_library_environment.h"

#include "platform/imaging/global_settings.h"
#include "png/external_library.h"

namespace test_support {

namespace {

class TExternalLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        InstallExternalLibraryCheck();
        // The diagnostic log is printed on failure to show why another decoder was chosen.
        ASSERT_EQ(IVGlobalSettings().ResolvePngDecoder(), kPngDecoderExternal) << IVGlobalSettings().DiagnosticLog;
    }
};

}  // namespace

::testing::Environment* AddExternalLibraryEnvironment() {
    return ::testing::AddGlobalTestEnvironment(new TExternalLibraryEnvironment);
}

}  // namespace test_support
