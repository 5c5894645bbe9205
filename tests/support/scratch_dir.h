// A fresh directory for one test, made the working directory for the test's length, so that
// relative names resolve inside it; removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

class TScratchDir {
public:
    TScratchDir() {
        FPath = testfs::MakeTemporaryDirectory("picview-test");
        if (FPath.empty()) throw std::runtime_error("cannot make a temporary directory");
        FPrevious = std::filesystem::current_path();
        std::filesystem::current_path(FPath);
    }
    ~TScratchDir() {
        std::error_code ignored;
        std::filesystem::current_path(FPrevious, ignored);
        // Give back permissions a test took away, so everything can be removed.
        for (auto& entry : std::filesystem::recursive_directory_iterator(FPath, ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(FPath, ignored);
    }
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;

    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
    std::filesystem::path FPrevious;
};
