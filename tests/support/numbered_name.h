// Names made of a stem and a number ("k12", ":99"). Built by appending: at -O2 GCC 12 takes some
// "stem" + std::to_string(n) for an overlapping copy inside libstdc++ and warns (-Wrestrict).
#pragma once

#include <string>

namespace fixture {

inline std::string NumberedName(std::string stem, long long number) {
    stem += std::to_string(number);
    return stem;
}

}  // namespace fixture
