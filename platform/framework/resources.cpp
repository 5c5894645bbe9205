/*
 * Keeps a process-wide table of named resource bytes, filled by TResourceRegistration objects and
 * searched by FindResource with both names upper-cased. TResourceStream reads a found resource in
 * place, without copying it.
 */
#include "resources.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

struct TResourceEntry {
    std::string Name;
    std::span<const uint8_t> Data;
};

std::string Upper(std::string s) {
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Filled by the static registrations of the generated files, before main runs.
std::vector<TResourceEntry>& ResourceTable() {
    static std::vector<TResourceEntry> table;
    return table;
}

std::span<const uint8_t> FindOrRaise(const std::string& name) {
    const auto data = FindResource(name);
    if (!data) throw EResNotFound(name);
    return *data;
}

}  // namespace

EResNotFound::EResNotFound(const std::string& name) : Exception("Resource " + name + " not found") {}

TResourceRegistration::TResourceRegistration(const char* name, const uint8_t* data, size_t size) {
    ResourceTable().push_back({Upper(name), std::span<const uint8_t>(data, size)});
}

std::optional<std::span<const uint8_t>> FindResource(const std::string& name) {
    const std::string key = Upper(name);
    for (const TResourceEntry& e : ResourceTable())
        if (e.Name == key) return e.Data;
    return std::nullopt;
}

TResourceStream::TResourceStream(const std::string& name) : TResourceStream(FindOrRaise(name)) {}
