/*
 * Reads a stored layout stream into a root component and its children. TLayoutParser checks the
 * signature and the root's class, then walks the objects recursively. It creates each child
 * through the class registry, binds it to the root's published field, parents it and passes its
 * properties by name. Every component it creates is recorded in reading order, root first, and
 * handed back so that EndLayoutLoading can finish loading them together. The registry maps class
 * names to factories and is searched linearly.
 */
#include "layout_reader.h"

#include <cstring>

#include "exceptions.h"

// Registering a name again replaces its factory in place, so the last registration wins and the
// position of the first one is kept.
void TClassRegistry::Register(const std::string& className, TComponentFactory factory) {
    for (auto& [name, f] : FClasses)
        if (name == className) {
            f = factory;
            return;
        }
    FClasses.emplace_back(className, factory);
}

TComponentFactory TClassRegistry::Find(const std::string& className) const {
    for (const auto& [name, f] : FClasses)
        if (name == className) return f;
    return nullptr;
}

// A function-local static is built on first use, so RegisterClass calls from static initializers
// in other files can run before main without depending on initialization order.
TClassRegistry& RegisteredClasses() {
    static TClassRegistry registry;
    return registry;
}

namespace {

class TLayoutParser {
public:
    TLayoutParser(TStream& stream, TLayoutRoot& root, const TClassRegistry& classes)
        : FStream(stream), FRoot(root), FClasses(classes) {}

    // Any mismatch or short read throws. The components already made stay owned by the root, while
    // the list of them is discarded with the parser.
    std::vector<TComponent*> Read() {
        char signature[sizeof kLayoutSignature];
        ReadBytes(signature, sizeof signature);
        if (std::memcmp(signature, kLayoutSignature, sizeof signature) != 0)
            throw EReadLayoutError("Invalid stream format: the layout does not begin with TPF0");
        const std::string className = ReadObjectClassName();
        // The stored class name must equal the root's exactly, so a layout cannot be read into a
        // form of another class.
        if (className != FRoot.ClassName())
            throw EReadLayoutError("The layout is for class " + className + ", not " + FRoot.ClassName());
        TComponent& root = FRoot.RootComponent();
        root.SetName(ReadShortString());
        root.SetLoading(true);
        FRead.push_back(&root);
        ReadProperties(root);
        // The root's own children start at depth 1.
        ReadChildren(root, 1);
        return std::move(FRead);
    }

private:
    void ReadBytes(void* buffer, int64_t count) {
        if (FStream.Read(buffer, count) != count) throw EReadLayoutError("The layout stream ends too early");
    }

    uint8_t ReadByte() {
        uint8_t b = 0;
        ReadBytes(&b, 1);
        return b;
    }

    std::string ReadShortString() { return ReadString(ReadByte()); }

    std::string ReadString(uint8_t length) {
        std::string s(length, '\0');
        if (length > 0) ReadBytes(s.data(), length);
        return s;
    }

    std::string ReadObjectClassName() {
        const uint8_t length = ReadByte();
        if ((length & kObjectFlagsMarker) == kObjectFlagsMarker)
            throw EReadLayoutError("The layout uses object flags, which this reader does not support");
        return ReadString(length);
    }

    // Bytes are assembled from the last one down, so b[0] is the least significant, then
    // sign-extended from the value's width: FF FF as two bytes gives -1, and 80 as one byte gives
    // -128.
    int64_t ReadLittleEndian(int bytes) {
        uint8_t b[4] = {};
        ReadBytes(b, bytes);
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[i];
        switch (bytes) {
        case 1: return static_cast<int8_t>(v);
        case 2: return static_cast<int16_t>(v);
        default: return static_cast<int32_t>(v);
        }
    }

    // where names the component and property, as Name.Property, and is used only in the error
    // messages.
    TPropertyValue ReadValue(const std::string& where) {
        const uint8_t type = ReadByte();
        switch (type) {
        case tagInt8: return ReadLittleEndian(1);
        case tagInt16: return ReadLittleEndian(2);
        case tagInt32: return ReadLittleEndian(4);
        case tagString: return ReadShortString();
        case tagIdentifier: return TIdent{ReadShortString()};
        case tagFalse: return false;
        case tagTrue: return true;
        case tagSet: {
            TSetValue set;
            // An empty string ends the set, so a set can never hold an empty element.
            for (std::string element = ReadShortString(); !element.empty(); element = ReadShortString())
                set.Elements.push_back(std::move(element));
            return set;
        }
        default:
            throw EReadLayoutError("Error reading " + where + ": unsupported value type " + std::to_string(type));
        }
    }

    void ReadProperties(TComponent& component) {
        // An empty property name is the zero byte that ends the list.
        for (std::string name = ReadShortString(); !name.empty(); name = ReadShortString()) {
            const std::string where = component.Name() + "." + name;
            const TPropertyValue value = ReadValue(where);
            bool accepted = false;
            try {
                accepted = component.SetPropertyValue(name, value);
            } catch (const EReadLayoutError&) {
                throw;
            } catch (const Exception& e) {
                throw EReadLayoutError("Error reading " + where + ": " + e.Message());
            }
            if (!accepted)
                throw EReadLayoutError("Error reading " + where + ": the property does not exist or cannot take this value");
        }
    }

    void ReadChildren(TComponent& parent, int depth) {
        for (;;) {
            const std::string className = ReadObjectClassName();
            if (className.empty()) return;  // the zero byte that ends the list
            // The depth is checked only after a non-empty class name, so the zero byte that ends a
            // list is accepted at any depth. With a limit of 16, an object at depth 16 is
            // rejected.
            if (depth >= kMaxLayoutDepth)
                throw EReadLayoutError("The layout nests objects deeper than " + std::to_string(kMaxLayoutDepth) + " levels");
            const std::string name = ReadShortString();
            const TComponentFactory factory = FClasses.Find(className);
            if (!factory) throw EReadLayoutError("Class " + className + " not found");
            TComponent& owner = FRoot.RootComponent();
            // Names must be unique among the root's components. Unnamed components may repeat and
            // are never bound to a field.
            if (!name.empty() && owner.FindComponent(name))
                throw EReadLayoutError("A component named " + name + " already exists");
            TComponent* child = factory(&owner);  // owned from here on
            child->SetName(name);
            child->SetLoading(true);
            // Recorded before binding, so the list keeps reading order even for a component whose
            // binding then fails.
            FRead.push_back(child);
            if (!name.empty() && !FRoot.BindComponent(name, child))
                throw EReadLayoutError("Field " + name + " of " + FRoot.ClassName() + " cannot hold a " + className);
            auto* control = dynamic_cast<TControl*>(child);
            auto* parentControl = dynamic_cast<TControl*>(&parent);
            // Only a control nested in a control gets a parent. Any other pairing leaves the child
            // unparented but still owned by the root.
            if (control && parentControl) control->SetParent(parentControl);
            // Properties are read after parenting and before the child's own children, so a
            // property setter already sees the parent.
            ReadProperties(*child);
            ReadChildren(*child, depth + 1);
        }
    }

    TStream& FStream;
    TLayoutRoot& FRoot;
    const TClassRegistry& FClasses;
    std::vector<TComponent*> FRead;
};

}  // namespace

std::vector<TComponent*> ReadLayout(TStream& stream, TLayoutRoot& root, const TClassRegistry& classes) {
    return TLayoutParser(stream, root, classes).Read();
}

void EndLayoutLoading(const std::vector<TComponent*>& components) {
    // Two passes: every component leaves loading before any Loaded runs, so a Loaded handler sees
    // all the other components as no longer loading.
    for (TComponent* c : components) c->SetLoading(false);
    for (TComponent* c : components) c->Loaded();
}
