// The stored-layout reader: turns a binary form-layout stream ("TPF0") into components, created
// through a registry of classes and given their properties by name. Anything the reader does not
// know (a class, a property, a value type) is an EReadLayoutError, never skipped.
//
// Stream: "TPF0", then one object. An object is its class name and its name as short strings
// (a length byte, then the bytes), its properties as (short-string name, value) pairs up to a
// zero byte, then its child objects up to a zero byte. A value is a type byte and its data.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "components.h"
#include "streams.h"

enum TLayoutValueTag : uint8_t {
    tagInt8 = 2,    // 1 byte, signed
    tagInt16 = 3,   // 2 bytes, little-endian, signed
    tagInt32 = 4,   // 4 bytes, little-endian, signed
    tagString = 6,  // short string
    tagIdentifier = 7,   // short string naming a constant, an enumeration value or a method
    tagFalse = 8,
    tagTrue = 9,
    tagSet = 11,  // short strings, ending with an empty one
};

inline constexpr char kLayoutSignature[4] = {'T', 'P', 'F', '0'};
// Deeper nesting than any form needs; it keeps a crafted stream from exhausting the stack.
inline constexpr int kMaxLayoutDepth = 16;
// A class-name length byte this high would be the object flags of other layout writers; ours
// never writes them.
inline constexpr uint8_t kObjectFlagsMarker = 0xF0;

using TComponentFactory = TComponent* (*)(TComponent* owner);

class TClassRegistry {
public:
    void Register(const std::string& className, TComponentFactory factory);
    // nullptr when no class of that name was registered.
    TComponentFactory Find(const std::string& className) const;

private:
    std::vector<std::pair<std::string, TComponentFactory>> FClasses;
};

// The classes the stored layouts of this program may name, registered at start-up.
TClassRegistry& RegisteredClasses();

template <class T>
void RegisterClass(const std::string& className) {
    RegisteredClasses().Register(className, [](TComponent* owner) -> TComponent* { return new T(owner); });
}

// The component a layout is read into, with the names its class publishes.
class TLayoutRoot {
public:
    virtual ~TLayoutRoot() = default;
    virtual std::string ClassName() const = 0;
    // The component the layout is read into.
    virtual TComponent& RootComponent() = 0;
    // Told about every component the layout creates, by name; false when the root has a field of
    // that name whose class does not match.
    virtual bool BindComponent(const std::string& name, TComponent* component) = 0;
};

// Reads the layout into root. Children are created through classes, owned by the root and
// parented to the control they are nested in. Every component read, the root first, is left
// Loading(): the caller ends the loading with EndLayoutLoading once it has applied what belongs to
// the loading phase. On an error the components already created stay owned by the root.
std::vector<TComponent*> ReadLayout(TStream& stream, TLayoutRoot& root,
                                    const TClassRegistry& classes = RegisteredClasses());

// Clears Loading() on each component, then tells it that it has been loaded.
void EndLayoutLoading(const std::vector<TComponent*>& components);
