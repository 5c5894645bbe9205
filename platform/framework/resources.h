// Named binary resources compiled into the executable (the form layouts): generated source files
// register their bytes at start-up, and code finds them by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "exceptions.h"
#include "streams.h"

class EResNotFound : public Exception {
public:
    explicit EResNotFound(const std::string& name);
};

// A static object of this type in a generated file makes its bytes findable by name. The bytes
// must live as long as the program (they are static data).
class TResourceRegistration {
public:
    TResourceRegistration(const char* name, const uint8_t* data, size_t size);
};

// The resource's bytes; names compare without regard to letter case, as resource names do.
std::optional<std::span<const uint8_t>> FindResource(const std::string& name);

// Reads a named resource; raises EResNotFound when the executable holds none by that name.
class TResourceStream : public TReadOnlyMemoryStream {
public:
    explicit TResourceStream(const std::string& name);

private:
    TResourceStream(std::span<const uint8_t> data) : TReadOnlyMemoryStream(data.data(), data.size()) {}
};
