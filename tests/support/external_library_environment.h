// The set-up of every suite that runs with a plug-in beside its executable: as at start-up,
// automatic mode looks beside the executable and must take the accepted library placed there
// (the suite's CMake target sets its output directory to that library's).
#pragma once

#include <gtest/gtest.h>

namespace test_support {

// Registers the environment with GoogleTest; call once per executable at namespace scope:
//   const auto* const kEnvironment = test_support::AddExternalLibraryEnvironment();
::testing::Environment* AddExternalLibraryEnvironment();

}  // namespace test_support
