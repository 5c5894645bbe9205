#include "png/external_library.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "platform/framework/exceptions.h"
#include "platform/imaging/global_settings.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/file_version.h"
#include "platform/os/file_io.h"

namespace {

// The process-wide state of the external library. The module handle and the reference are read
// without the lock (by the callbacks and the availability check), so those two are atomics.
struct TExternalLibraryState {
    std::mutex LoadLock;
    os::TDynamicLibrary Module;  // written under LoadLock only
    std::atomic<bool> ModuleLoaded{false};
    std::string FileVersion;  // written under LoadLock only
    std::atomic<extlib::TExtLib*> Library{nullptr};
    extlib::TExtLibCreateFunction Create = nullptr;

    ~TExternalLibraryState() {
        // The reference is given back at process end; the module itself stays mapped until the
        // process is gone, since code of it may still run in other exit handlers.
        if (extlib::TExtLib* library = Library.exchange(nullptr)) library->Release(nullptr);
        Module.Detach();
    }
};

TExternalLibraryState& State() {
    static TExternalLibraryState state;
    return state;
}

// The loader's steps go to the diagnostic log, which nobody sees; with PICVIEW_PLUGIN_LOG set (to
// anything but "" or "0") they also go to stderr, with the reason for every file turned down, so
// a user can find out why a plug-in is not used.
bool ReportsOnStderr() {
    static const bool reports = [] {
        const char* value = std::getenv("PICVIEW_PLUGIN_LOG");
        return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
    }();
    return reports;
}

void Report(const std::string& line) {
    if (ReportsOnStderr()) std::fprintf(stderr, "picview: plug-ins: %s\n", line.c_str());
}

void Log(const std::string& message) {
    IVGlobalSettings().AppendDiagnostic(message);
    Report(message);
}

bool Held() { return State().ModuleLoaded.load() && State().Library.load() != nullptr; }

// The version the library reports (TExtLib slot 7 with kind 1, then slot 12 of that object).
std::string ReportedVersion(extlib::TExtLib& library) {
    TExtLibRef<extlib::TExtLibInformation> information;
    CheckExtLibResult(library.GetInformation(extlib::kInformationVersion, information.Receive()));
    if (!information) return {};
    const char* version = nullptr;
    CheckExtLibResult(information->GetVersion(&version));
    return version != nullptr ? std::string(version) : std::string();
}

// A library that cannot say its version has none; it is then refused like an outdated one.
std::string ReportedVersionOrEmpty(extlib::TExtLib& library) {
    try {
        return ReportedVersion(library);
    } catch (const Exception&) {
        return {};
    }
}

// Proof that the caller holds the loading lock: everything that writes the state takes one.
using TLoadLockHeld = std::lock_guard<std::mutex>;

// The file version text of the loaded module ("" when none is loaded or it has no version).
std::string LoadedFileVersion() {
    const TLoadLockHeld lock(State().LoadLock);
    return State().FileVersion;
}

// What extlib_create handed back: the library, or null (logged) when it failed or gave nothing.
extlib::TExtLib* CreateLibrary(extlib::TExtLibCreateFunction create) {
    extlib::TExtLib* library = nullptr;
    const int32_t result = create(&library);
    // A failing result leaves the output unusable, whatever it holds.
    if (result < 0) {
        Log("ExtLib Create: FAILED (result " + std::to_string(result) + ")");
        return nullptr;
    }
    if (library == nullptr) {
        Log("ExtLib Create: FAILED (no library)");
        return nullptr;
    }
    return library;
}

// Loads one file unless a module is already loaded; keeps it only when it exports extlib_create
// and that hands back a library.
void TryLoadLibraryFile(const std::string& path, const TLoadLockHeld&) {
    TExternalLibraryState& state = State();
    if (state.ModuleLoaded.load()) return;
    std::string failure;
    os::TDynamicLibrary module = os::TDynamicLibrary::Open(path, &failure);
    Log(path + ": " + std::to_string(module.HandleValue()));
    if (!module.Loaded()) {
        Report(path + " not loaded: " + failure);
        return;
    }

    // A bare name was found by the loader somewhere on its search path; the version is read from
    // the file that was actually mapped.
    const std::string versionFile = os::HasDirectoryPart(path) ? path : module.FilePath();
    const std::string fileVersion = os::FileVersionText(versionFile);
    Log("ExtLib Version: " + fileVersion);

    auto create = reinterpret_cast<extlib::TExtLibCreateFunction>(module.Symbol(extlib::kCreateExportName));
    if (create == nullptr) {
        Log("ExtLib Create: FAILED");
        Report(path + " refused: it does not export " + extlib::kCreateExportName);
        return;
    }
    if (extlib::TExtLib* old = state.Library.exchange(nullptr)) old->Release(nullptr);
    extlib::TExtLib* library = CreateLibrary(create);
    if (library == nullptr) {
        Report(path + " refused: its library could not be created");
        return;  // unusable: the next candidate is tried
    }
    state.Module = std::move(module);
    state.FileVersion = fileVersion;
    state.Create = create;
    state.Library.store(library);
    state.ModuleLoaded.store(true);
    Log("ExtLib Create: ok");
}

// Tries the candidates under the loading lock. mode "exe" (any case) means beside the executable.
void LoadExternalLibrary(const std::string& mode = std::string()) {
    const TLoadLockHeld lock(State().LoadLock);
    Log("ExtLib Initialization...");
    if (strcasecmp(mode.c_str(), "exe") == 0) {
        // Only a full path may come back; without one nothing beside the executable is tried,
        // so a relative name can never reach the working directory.
        const std::string directory = os::ExecutableDirectory();
        for (const std::string& name : kExternalLibraryCandidates) {
            if (!os::IsAbsolutePath(directory)) {
                if (!State().ModuleLoaded.load()) {
                    Log(name + ": 0");
                    Report(name + " not looked for: the executable's directory is unknown");
                }
                continue;
            }
            std::string path = directory;
            if (path.back() != os::kPathSeparator) path += os::kPathSeparator;
            path += name;
            TryLoadLibraryFile(path, lock);
        }
    } else {
        for (const std::string& name : kExternalLibraryCandidates) TryLoadLibraryFile(name, lock);
    }
}

}  // namespace

std::string MissingExternalLibraryMessage() {
    // The system's own text names the candidates after the first (the multi-processor build), in
    // this platform's file names.
    std::string names;
    for (size_t i = 1; i < kExternalLibraryCandidates.size(); ++i) {
        if (i > 1) names += i + 1 == kExternalLibraryCandidates.size() ? " or " : ", ";
        names += kExternalLibraryCandidates[i];
    }
    return "A required library file (" + names + ") was not found, or is outdated (Version expected: " +
           extlib::kRequiredVersion + ")";
}

bool ExternalLibraryAvailable(bool exeDirMode) {
    if (!Held()) LoadExternalLibrary(exeDirMode ? "exe" : "");
    extlib::TExtLib* library = State().Library.load();
    if (!State().ModuleLoaded.load() || library == nullptr) return false;

    const std::string fileVersion = LoadedFileVersion();
    const bool available =
        fileVersion == extlib::kRequiredVersion && ReportedVersionOrEmpty(*library) == extlib::kRequiredVersion;
    if (!available) {
        try {
            Log("Version MISMATCH");
            Log(std::string("ExtLib Expected Version: ") + extlib::kRequiredVersion);
            Log("ExtLib File Version: " + fileVersion);
            const std::string reported = ReportedVersion(*library);
            if (reported != fileVersion) Log("ExtLib DLL Version: " + reported);
            Report(std::string("the plug-in is not used: file version and reported version must both be ") +
                   extlib::kRequiredVersion);
        } catch (...) {
            // Reporting the mismatch must not turn it into a failure of its own.
        }
    }
    return available;
}

extlib::TExtLib* GetExternalLibrary() {
    if (!Held()) LoadExternalLibrary();
    return State().Library.load();
}

extlib::TExtLib* HeldExternalLibrary() { return State().Library.load(); }

void InstallExternalLibraryCheck() { IVGlobalSettings().ExternalPngLibraryAvailable = &ExternalLibraryAvailable; }

void CheckExtLibResult(int32_t result) {
    if (result < 0) throw EComError(result);
}
