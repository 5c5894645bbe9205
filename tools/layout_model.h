// The readable text form of a stored layout and its translation into the binary stream the
// program reads. Used at build time by the layout compiler, and by the tests.
//
// Text form:
//   object Form1: TForm1
//     Caption = 'Form1'          strings in single quotes, '' for a quote
//     ClientHeight = 462         integers (32-bit)
//     Color = clBtnFace          identifiers; True and False are Booleans
//     Font.Style = []            sets of identifiers
//     object ImageView1: TImageView
//       ...
//     end
//   end
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace layout {

struct Ident {
    std::string Name;
    friend bool operator==(const Ident&, const Ident&) = default;
};
struct Set {
    std::vector<std::string> Elements;
    friend bool operator==(const Set&, const Set&) = default;
};
using Value = std::variant<int64_t, std::string, Ident, bool, Set>;

struct Property {
    std::string Name;
    Value Val;
};

struct Object {
    std::string ClassName;
    std::string Name;
    std::vector<Property> Properties;
    std::vector<Object> Children;
};

// A mistake in a layout text, or a value the binary stream cannot hold.
class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the text form; errors name the file and line.
Object ParseText(const std::string& text, const std::string& fileName);

// The binary stream: "TPF0" and the object tree (see framework/layout_reader.h).
std::vector<uint8_t> WriteBinary(const Object& root);

// A C++ source file that compiles the bytes into the program as the named resource.
std::string ResourceSource(const std::string& resourceName, const std::vector<uint8_t>& bytes,
                           const std::string& origin);

}  // namespace layout
