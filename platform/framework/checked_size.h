// The one place where sizes computed from untrusted input are multiplied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// a * b, or nothing when the product does not fit in size_t (or a factor is negative).
inline std::optional<size_t> CheckedMul(int64_t a, int64_t b) {
    if (a < 0 || b < 0) return std::nullopt;
    size_t r;
    if (__builtin_mul_overflow(static_cast<uint64_t>(a), static_cast<uint64_t>(b), &r)) return std::nullopt;
    return r;
}

inline std::optional<size_t> CheckedMul(int64_t a, int64_t b, int64_t c) {
    auto ab = CheckedMul(a, b);
    if (!ab || c < 0) return std::nullopt;
    size_t r;
    if (__builtin_mul_overflow(*ab, static_cast<uint64_t>(c), &r)) return std::nullopt;
    return r;
}
