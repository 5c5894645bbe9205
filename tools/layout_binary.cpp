// Writes the binary layout stream and the C++ source that embeds it.
#include <cstdio>

#include "platform/framework/layout_reader.h"
#include "layout_model.h"

namespace layout {

namespace {

constexpr size_t kMaxShortString = 255;

class Writer {
public:
    std::vector<uint8_t> Write(const Object& root) {
        FOut.assign(std::begin(kLayoutSignature), std::end(kLayoutSignature));
        WriteObject(root);
        return std::move(FOut);
    }

private:
    void Byte(uint8_t b) { FOut.push_back(b); }

    void ShortString(const std::string& s, const std::string& what) {
        if (s.size() > kMaxShortString) throw LayoutError(what + " is longer than 255 bytes");
        Byte(static_cast<uint8_t>(s.size()));
        FOut.insert(FOut.end(), s.begin(), s.end());
    }

    void LittleEndian(int64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) Byte(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
    }

    void WriteValue(const Value& value, const std::string& where) {
        if (const auto* i = std::get_if<int64_t>(&value)) {
            if (*i >= INT8_MIN && *i <= INT8_MAX) {
                Byte(tagInt8);
                LittleEndian(*i, 1);
            } else if (*i >= INT16_MIN && *i <= INT16_MAX) {
                Byte(tagInt16);
                LittleEndian(*i, 2);
            } else if (*i >= INT32_MIN && *i <= INT32_MAX) {
                Byte(tagInt32);
                LittleEndian(*i, 4);
            } else {
                throw LayoutError(where + ": integer does not fit in 32 bits");
            }
        } else if (const auto* s = std::get_if<std::string>(&value)) {
            Byte(tagString);
            ShortString(*s, where);
        } else if (const auto* id = std::get_if<Ident>(&value)) {
            if (id->Name.empty()) throw LayoutError(where + ": empty identifier");
            Byte(tagIdentifier);
            ShortString(id->Name, where);
        } else if (const auto* b = std::get_if<bool>(&value)) {
            Byte(*b ? tagTrue : tagFalse);
        } else if (const auto* set = std::get_if<Set>(&value)) {
            Byte(tagSet);
            for (const std::string& e : set->Elements) {
                // An empty element would end the set early.
                if (e.empty()) throw LayoutError(where + ": empty set element");
                ShortString(e, where);
            }
            Byte(0);
        }
    }

    void WriteObject(const Object& o) {
        if (o.ClassName.empty()) throw LayoutError("object " + o.Name + " has no class name");
        if ((o.ClassName.size() & kObjectFlagsMarker) == kObjectFlagsMarker)
            throw LayoutError("class name " + o.ClassName.substr(0, 16) + "... is too long");
        ShortString(o.ClassName, "class name");
        ShortString(o.Name, "object name");
        for (const Property& p : o.Properties) {
            if (p.Name.empty()) throw LayoutError(o.Name + ": empty property name");
            ShortString(p.Name, o.Name + "." + p.Name);
            WriteValue(p.Val, o.Name + "." + p.Name);
        }
        Byte(0);
        for (const Object& child : o.Children) WriteObject(child);
        Byte(0);
    }

    std::vector<uint8_t> FOut;
};

}  // namespace

std::vector<uint8_t> WriteBinary(const Object& root) {
    return Writer().Write(root);
}

std::string ResourceSource(const std::string& resourceName, const std::vector<uint8_t>& bytes,
                           const std::string& origin) {
    std::string out = "// Generated from " + origin + " by the layout compiler; do not edit.\n"
                      "#include \"platform/framework/resources.h\"\n\nnamespace {\n\nconst uint8_t kBytes[] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X,", bytes[i]);
        out += (i % 16 == 0) ? "\n    " : " ";
        out += hex;
    }
    out += "\n};\n\nconst TResourceRegistration kRegistration(\"" + resourceName +
           "\", kBytes, sizeof kBytes);\n\n}  // namespace\n";
    return out;
}

}  // namespace layout
