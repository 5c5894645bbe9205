// The stored layout: the compiled TFORM1 read value by value, clean errors for every kind of bad
// stream, and the text compiler's own errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/framework/exceptions.h"
#include "platform/framework/layout_reader.h"
#include "platform/framework/resources.h"
#include "tools/layout_model.h"
#include "tests/support/numbered_name.h"

namespace {

// One property assignment as the reader made it.
struct Assignment {
    // The component's Name() at the moment of the assignment. The reader must therefore name an
    // object before setting its properties.
    std::string Object;
    std::string Property;
    TPropertyValue Value;
};

// Checks the variant index first, so each branch below may use std::get on b without throwing.
bool SameValue(const TPropertyValue& a, const TPropertyValue& b) {
    if (a.index() != b.index()) return false;
    if (const auto* x = std::get_if<TIdent>(&a)) return x->Name == std::get<TIdent>(b).Name;
    if (const auto* x = std::get_if<TSetValue>(&a)) return x->Elements == std::get<TSetValue>(b).Elements;
    if (const auto* x = std::get_if<int64_t>(&a)) return *x == std::get<int64_t>(b);
    if (const auto* x = std::get_if<std::string>(&a)) return *x == std::get<std::string>(b);
    if (const auto* x = std::get_if<bool>(&a)) return *x == std::get<bool>(b);
    // Only double is left once the five other alternatives are ruled out.
    return std::get<double>(a) == std::get<double>(b);
}

// Only used to describe values in failure messages. A double is shown by its type alone.
std::string Show(const TPropertyValue& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return "int " + std::to_string(*i);
    if (const auto* s = std::get_if<std::string>(&v)) return "string '" + *s + "'";
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
    if (const auto* id = std::get_if<TIdent>(&v)) return "ident " + id->Name;
    if (const auto* set = std::get_if<TSetValue>(&v)) {
        std::string out = "[";
        for (const auto& e : set->Elements) out += e + " ";
        return out + "]";
    }
    return "double";
}

// A component that records what it is given and accepts only the property names it knows.
class TRecorder : public TControl {
public:
    explicit TRecorder(TComponent* owner) : TControl(owner) {}
    // Static, so every recorder the registry creates writes into the same list. SetUp points it at
    // the fixture's FLog.
    static std::vector<Assignment>* Log;
    static std::set<std::string> Known;
    // Returning false for a name outside Known is how the reader learns of an unknown property.
    // UnknownRootProperty and UnknownChildProperty expect that to become an error naming
    // Object.Property.
    bool SetPropertyValue(const std::string& name, const TPropertyValue& value) override {
        if (!Known.count(name)) return false;
        if (Log) Log->push_back({Name(), name, value});
        return true;
    }
    // Stores Loading() as it is at the call, so a test can see whether the loading flag was
    // cleared before Loaded ran.
    void Loaded() override { LoadedWhileLoading = Loading(); ++LoadedCalls; }
    int LoadedCalls = 0;
    // Starts true, so a false value proves that Loaded ran after loading ended.
    bool LoadedWhileLoading = true;
};
std::vector<Assignment>* TRecorder::Log = nullptr;
std::set<std::string> TRecorder::Known;

// Not a TRecorder, so the root's BindComponent refuses it. The FieldOfOtherClass case relies on
// this.
class TOtherClass : public TComponent {
public:
    explicit TOtherClass(TComponent* owner) : TComponent(owner) {}
};

class TRecordingRoot : public TRecorder, public TLayoutRoot {
public:
    // The class name is what the reader compares with the stream's root class. Passing another
    // name lets a root mismatch be produced.
    explicit TRecordingRoot(std::string className = "TForm1") : TRecorder(nullptr), FClass(std::move(className)) {}
    std::string ClassName() const override { return FClass; }
    TComponent& RootComponent() override { return *this; }
    // Records every name, even one it refuses, before reporting whether the component may be held.
    bool BindComponent(const std::string& name, TComponent* component) override {
        Bound[name] = component;
        // Fields of this root hold recorders only.
        return dynamic_cast<TRecorder*>(component) != nullptr;
    }
    std::map<std::string, TComponent*> Bound;

private:
    std::string FClass;
};

class LayoutReaderTest : public ::testing::Test {
protected:
    // Registers TImageView as a recorder, so the view's properties land in the same log as the
    // form's. TOtherClass is registered only to reach the binding refusal.
    void SetUp() override {
        TRecorder::Log = &FLog;
        TRecorder::Known = {"Left", "Top", "Caption", "ClientHeight", "ClientWidth", "Color", "Font.Charset",
                            "Font.Color", "Font.Height", "Font.Name", "Font.Style", "OldCreateOrder", "OnCreate",
                            "PixelsPerInch", "TextHeight", "Width", "Height", "Background", "Align", "TabOrder"};
        FClasses.Register("TImageView", [](TComponent* owner) -> TComponent* { return new TRecorder(owner); });
        FClasses.Register("TOtherClass", [](TComponent* owner) -> TComponent* { return new TOtherClass(owner); });
    }
    // Clears the static pointer, so recorders made after this fixture ends do not write into a
    // destroyed FLog.
    void TearDown() override { TRecorder::Log = nullptr; }

    // Uses EXPECT, not ASSERT, because a static helper that returns a value cannot ASSERT. A
    // missing resource yields an empty vector, and the callers fail on that next.
    static std::vector<uint8_t> Tform1() {
        const auto data = FindResource("TFORM1");
        EXPECT_TRUE(data.has_value()) << "the program holds no TFORM1 resource";
        return data ? std::vector<uint8_t>(data->begin(), data->end()) : std::vector<uint8_t>{};
    }

    std::vector<TComponent*> Read(const std::vector<uint8_t>& bytes, TRecordingRoot& root) {
        TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        return ReadLayout(stream, root, FClasses);
    }

    // The error message of reading bytes, or "" when they read cleanly.
    std::string ErrorOf(const std::vector<uint8_t>& bytes) {
        // Only EReadLayoutError is caught. Any other exception escapes and fails the test instead
        // of counting as a read error.
        TRecordingRoot root;
        try {
            Read(bytes, root);
        } catch (const EReadLayoutError& e) {
            return e.Message();
        }
        return "";
    }

    std::vector<Assignment> FLog;
    TClassRegistry FClasses;
};

TEST_F(LayoutReaderTest, ReadsEveryValueOfTheCompiledMainWindowLayout) {
    TRecordingRoot root;
    // Read returns the components in creation order, root first. Here that is the form and then
    // its one view.
    const std::vector<TComponent*> read = Read(Tform1(), root);

    // The order matters. The form's properties come in stream order, then the child's, because
    // FLog is compared index by index.
    const std::vector<Assignment> expected = {
        {"Form1", "Left", int64_t{0}},
        {"Form1", "Top", int64_t{0}},
        {"Form1", "Caption", std::string("Form1")},
        {"Form1", "ClientHeight", int64_t{462}},
        {"Form1", "ClientWidth", int64_t{525}},
        {"Form1", "Color", TIdent{"clBtnFace"}},
        {"Form1", "Font.Charset", TIdent{"DEFAULT_CHARSET"}},
        {"Form1", "Font.Color", TIdent{"clWindowText"}},
        {"Form1", "Font.Height", int64_t{-11}},
        {"Form1", "Font.Name", std::string("Tahoma")},
        {"Form1", "Font.Style", TSetValue{}},
        {"Form1", "OldCreateOrder", false},
        {"Form1", "OnCreate", TIdent{"FormCreate"}},
        {"Form1", "PixelsPerInch", int64_t{96}},
        {"Form1", "TextHeight", int64_t{13}},
        {"ImageView1", "Left", int64_t{0}},
        {"ImageView1", "Top", int64_t{0}},
        {"ImageView1", "Width", int64_t{525}},
        {"ImageView1", "Height", int64_t{462}},
        {"ImageView1", "Background", TIdent{"clBtnFace"}},
        {"ImageView1", "Align", TIdent{"alClient"}},
        {"ImageView1", "TabOrder", int64_t{0}},
    };
    // ASSERT, not EXPECT, so the loop below never indexes past FLog's end.
    ASSERT_EQ(FLog.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].Object + "." + expected[i].Property);
        EXPECT_EQ(FLog[i].Object, expected[i].Object);
        EXPECT_EQ(FLog[i].Property, expected[i].Property);
        EXPECT_TRUE(SameValue(FLog[i].Value, expected[i].Value))
            << "read " << Show(FLog[i].Value) << ", expected " << Show(expected[i].Value);
    }

    // The view: created through the registry, owned by and parented to the form, bound by name.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], &root);
    ASSERT_EQ(root.ComponentCount(), 1u);
    auto* view = dynamic_cast<TRecorder*>(root.Component(0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(read[1], view);
    EXPECT_EQ(view->Name(), "ImageView1");
    EXPECT_EQ(view->Parent(), &root);
    EXPECT_EQ(root.Bound.at("ImageView1"), view);
    EXPECT_EQ(root.Name(), "Form1");

    // Everything stays loading until the caller ends the loading phase.
    EXPECT_TRUE(root.Loading());
    EXPECT_TRUE(view->Loading());
    EXPECT_EQ(view->LoadedCalls, 0);
    // Loaded runs once per component only here. Until this call, both the form and the view still
    // report Loading().
    EndLayoutLoading(read);
    EXPECT_FALSE(root.Loading());
    EXPECT_FALSE(view->Loading());
    EXPECT_EQ(root.LoadedCalls, 1);
    EXPECT_EQ(view->LoadedCalls, 1);
    EXPECT_FALSE(view->LoadedWhileLoading);
}

// Every prefix is tried, from the empty stream up to one byte short of the whole. That is one full
// read per length, and each must end in a read error rather than a crash or a silent success.
TEST_F(LayoutReaderTest, EveryTruncationIsAReadError) {
    const std::vector<uint8_t> full = Tform1();
    // Guards against a near-empty resource that would make the loop prove little.
    ASSERT_GT(full.size(), 100u);
    for (size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        const std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<ptrdiff_t>(length));
        EXPECT_NE(ErrorOf(prefix), "");
    }
    EXPECT_EQ(ErrorOf(full), "");
}

// A layout built in the test: a root of class TForm1 with one property and one child.
layout::Object SmallLayout() {
    // Caption 'x' matters beyond this layout. The byte offset in the value-type test and the
    // marker search in TrailingPropertyWithoutValue both depend on it.
    layout::Object root{"TForm1", "Form1", {{"Caption", std::string("x")}}, {}};
    root.Children.push_back(layout::Object{"TImageView", "ImageView1", {{"Width", int64_t{10}}}, {}});
    return root;
}

struct BadLayoutCase {
    const char* Name;
    // A plain function pointer. The captureless lambdas below convert to it.
    std::vector<uint8_t> (*Make)();
    // Only needs to appear somewhere in the error message, not match it whole.
    const char* MessagePart;
};

std::vector<uint8_t> Bytes(const layout::Object& o) { return layout::WriteBinary(o); }

const BadLayoutCase kBadLayouts[] = {
    {"BadSignature", [] { auto b = Bytes(SmallLayout()); b[3] = '1'; return b; }, "TPF0"},
    {"EmptyStream", [] { return std::vector<uint8_t>{}; }, "ends too early"},
    {"OtherRootClass", [] { auto o = SmallLayout(); o.ClassName = "TForm2"; return Bytes(o); }, "class TForm2, not TForm1"},
    {"UnknownClass", [] { auto o = SmallLayout(); o.Children[0].ClassName = "TImageViewer"; return Bytes(o); },
     "Class TImageViewer not found"},
    {"UnknownRootProperty", [] { auto o = SmallLayout(); o.Properties.push_back({"Colour", int64_t{1}}); return Bytes(o); },
     "Form1.Colour"},
    {"UnknownChildProperty", [] { auto o = SmallLayout(); o.Children[0].Properties.push_back({"Zoom", int64_t{2}}); return Bytes(o); },
     "ImageView1.Zoom"},
    {"ObjectFlags", [] {
         // A byte is inserted right after the 4-byte signature, where the root's class-name length
         // would start. The message must then mention object flags.
         auto b = Bytes(SmallLayout());
         b.insert(b.begin() + 4, 0xF1);
         return b;
     }, "object flags"},
    {"DuplicateName", [] { auto o = SmallLayout(); o.Children.push_back(o.Children[0]); return Bytes(o); },
     "named ImageView1 already exists"},
    {"FieldOfOtherClass", [] { auto o = SmallLayout(); o.Children[0].ClassName = "TOtherClass"; o.Children[0].Properties.clear(); return Bytes(o); },
     "cannot hold a TOtherClass"},
    {"TooDeep", [] {
         // Counting the root as depth 0 and ImageView1 as 1, each added object is named after its
         // depth, so the deepest reaches kMaxLayoutDepth. NestingUpToTheLimitReads stops one level
         // short and must read.
         auto o = SmallLayout();
         layout::Object* at = &o.Children[0];
         for (int depth = 2; depth <= kMaxLayoutDepth; ++depth) {
             at->Children.push_back(layout::Object{"TImageView", fixture::NumberedName("V", depth), {}, {}});
             // Safe to hold: each vector gets one push and is never touched again, so the parent's
             // element never moves.
             at = &at->Children[0];
         }
         return Bytes(o);
     }, "deeper than"},
    {"MissingChildListEnd", [] { auto b = Bytes(SmallLayout()); b.pop_back(); return b; }, "ends too early"},
    {"TrailingPropertyWithoutValue", [] {
         auto b = Bytes(SmallLayout());
         // After "Caption" 'x' comes the property list's end; put a name there with nothing after it.
         const std::vector<uint8_t> marker = {tagString, 1, 'x'};
         // Points just past the Caption value's tag, length and 'x'. Everything from there, the
         // list ends included, is cut.
         auto at = std::search(b.begin(), b.end(), marker.begin(), marker.end()) + 3;
         b.erase(at, b.end());
         // A one-byte length and then the name, as the writer encodes names, with no value type
         // after it.
         b.insert(b.end(), {4, 'L', 'e', 'f', 't'});
         return b;
     }, "ends too early"},
};

class BadLayoutTest : public LayoutReaderTest, public ::testing::WithParamInterface<BadLayoutCase> {};

TEST_P(BadLayoutTest, IsAReadErrorNamingTheProblem) {
    const std::string message = ErrorOf(GetParam().Make());
    EXPECT_NE(message.find(GetParam().MessagePart), std::string::npos) << "message: " << message;
}

INSTANTIATE_TEST_SUITE_P(Streams, BadLayoutTest, ::testing::ValuesIn(kBadLayouts),
                         [](const auto& info) { return std::string(info.param.Name); });

// Same chain as TooDeep with one level fewer, so the deepest object sits at kMaxLayoutDepth - 1.
TEST_F(LayoutReaderTest, NestingUpToTheLimitReads) {
    auto o = SmallLayout();
    layout::Object* at = &o.Children[0];
    for (int depth = 2; depth < kMaxLayoutDepth; ++depth) {
        at->Children.push_back(layout::Object{"TImageView", "V" + std::to_string(depth), {}, {}});
        at = &at->Children[0];
    }
    EXPECT_EQ(ErrorOf(Bytes(o)), "");
}

TEST_F(LayoutReaderTest, EveryValueTypeOutsideTheSupportedOnesIsAReadError) {
    const std::vector<uint8_t> good = Bytes(SmallLayout());
    // The value type byte of Caption: after "TPF0", class, name and the property name.
    const size_t typeAt = 4 + 1 + 6 + 1 + 5 + 1 + 7;
    ASSERT_EQ(good[typeAt], tagString);
    const std::set<int> supported = {tagInt8, tagInt16, tagInt32, tagString, tagIdentifier, tagFalse, tagTrue, tagSet};
    // All 248 byte values outside the eight supported tags are tried, one at a time, in Caption's
    // type slot.
    for (int type = 0; type < 256; ++type) {
        if (supported.count(type)) continue;
        SCOPED_TRACE("type " + std::to_string(type));
        std::vector<uint8_t> bad = good;
        bad[typeAt] = static_cast<uint8_t>(type);
        EXPECT_NE(ErrorOf(bad).find("unsupported value type " + std::to_string(type)), std::string::npos);
    }
}

TEST_F(LayoutReaderTest, IntegersKeepTheirSignAtEveryWidth) {
    // Pairs on each side of the 8-, 16- and 32-bit limits. These make the writer choose each
    // integer width, and the reader must sign-extend each one back.
    const int64_t values[] = {0, 1, -1, 127, -128, 128, -129, 32767, -32768, 32768, -32769, INT32_MAX, INT32_MIN};
    for (const int64_t v : values) {
        SCOPED_TRACE(v);
        FLog.clear();
        layout::Object o{"TForm1", "Form1", {{"Left", v}}, {}};
        TRecordingRoot root;
        Read(Bytes(o), root);
        ASSERT_EQ(FLog.size(), 1u);
        EXPECT_TRUE(SameValue(FLog[0].Value, v)) << Show(FLog[0].Value);
    }
}

TEST_F(LayoutReaderTest, AnExceptionOfASetterBecomesAReadErrorNamingTheProperty) {
    // A local class whose every assignment throws. The first assignment in SmallLayout is
    // Form1.Caption, so the reader's wrapped message must name it.
    class TThrowing : public TRecordingRoot {
    public:
        bool SetPropertyValue(const std::string&, const TPropertyValue&) override { throw Exception("bad value"); }
    };
    TThrowing root;
    const auto bytes = Bytes(SmallLayout());
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    try {
        ReadLayout(stream, root, FClasses);
        FAIL() << "no error";
    } catch (const EReadLayoutError& e) {
        EXPECT_EQ(e.Message(), "Error reading Form1.Caption: bad value");
    }
}

// The text form.

TEST(LayoutTextTest, ParsesEveryKindOfValue) {
    // Shows the text rules: a doubled quote stands for one quote, a // comment ends the line's
    // text, and a dotted name stays one property name. The file name given is the one error
    // messages start with.
    const layout::Object o = layout::ParseText(
        "object A: TA\n  S = 'it''s'\n  N = -70000\n  I = clRed\n  B = True\n  F = False\n  E = []\n"
        "  M = [fsBold, fsItalic]\n  P.Q = 1 // comment\n  object C: TC\n  end\nend\n",
        "t.layout");
    EXPECT_EQ(o.Name, "A");
    EXPECT_EQ(o.ClassName, "TA");
    ASSERT_EQ(o.Properties.size(), 8u);
    EXPECT_EQ(std::get<std::string>(o.Properties[0].Val), "it's");
    EXPECT_EQ(std::get<int64_t>(o.Properties[1].Val), -70000);
    EXPECT_EQ(std::get<layout::Ident>(o.Properties[2].Val).Name, "clRed");
    EXPECT_TRUE(std::get<bool>(o.Properties[3].Val));
    EXPECT_FALSE(std::get<bool>(o.Properties[4].Val));
    EXPECT_TRUE(std::get<layout::Set>(o.Properties[5].Val).Elements.empty());
    EXPECT_EQ(std::get<layout::Set>(o.Properties[6].Val).Elements, (std::vector<std::string>{"fsBold", "fsItalic"}));
    EXPECT_EQ(o.Properties[7].Name, "P.Q");
    ASSERT_EQ(o.Children.size(), 1u);
    EXPECT_EQ(o.Children[0].Name, "C");
}

TEST(LayoutTextTest, WritesTheSmallestIntegerTypeAndShortStrings) {
    const layout::Object o{"TA", "A", {{"X", int64_t{-2}}, {"Y", int64_t{300}}, {"Z", int64_t{-70000}}}, {}};
    // The signature, then each name length-prefixed by one byte. -2 fits int8 as 0xFE. 300 =
    // 0x012C needs int16, written low byte first as 2C 01. -70000 = 0xFFFEEE90 needs int32,
    // written as 90 EE FE FF. The two zeros end the property list and then the child list.
    const std::vector<uint8_t> expected = {'T', 'P', 'F', '0', 2, 'T', 'A', 1, 'A',
                                           1, 'X', tagInt8, 0xFE,
                                           1, 'Y', tagInt16, 0x2C, 0x01,
                                           1, 'Z', tagInt32, 0x90, 0xEE, 0xFE, 0xFF,
                                           0, 0};
    EXPECT_EQ(layout::WriteBinary(o), expected);
}

struct BadTextCase {
    const char* Name;
    const char* Text;
    const char* MessagePart;
};

const BadTextCase kBadTexts[] = {
    {"NoObject", "thing A: TA\nend\n", "t.layout:1: expected 'object'"},
    {"MissingColon", "object A TA\nend\n", "expected ':'"},
    {"MissingEnd", "object A: TA\n  X = 1\n", "missing 'end'"},
    {"MissingEquals", "object A: TA\n  X 1\nend\n", "t.layout:2: expected '='"},
    {"MissingValue", "object A: TA\n  X =\nend\n", "expected a value"},
    {"UnterminatedString", "object A: TA\n  X = 'abc\nend\n", "unterminated string"},
    {"IntegerTooLarge", "object A: TA\n  X = 4294967296\nend\n", "does not fit in 32 bits"},
    {"UnclosedSet", "object A: TA\n  X = [a, b\nend\n", "expected ','"},
    {"TextAfterEnd", "object A: TA\nend\nend\n", "text after the last 'end'"},
    {"StrayCharacter", "object A: TA\n  X = 1;\nend\n", "unexpected character ';'"},
    {"PropertyAfterChild", "object A: TA\n  object B: TB\n  end\n  X = 1\nend\n", "property X after a child object"},
};

class BadTextTest : public ::testing::TestWithParam<BadTextCase> {};

TEST_P(BadTextTest, IsAnErrorWithFileAndLine) {
    try {
        // Only layout::LayoutError is caught. Any other exception fails the test as unexpected.
        layout::ParseText(GetParam().Text, "t.layout");
        FAIL() << "parsed";
    } catch (const layout::LayoutError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().MessagePart), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, BadTextTest, ::testing::ValuesIn(kBadTexts),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(LayoutTextTest, ValuesTheStreamCannotHoldAreWriteErrors) {
    // 256 characters is one more than a single length byte can count.
    const layout::Object tooLong{"TA", "A", {{"S", std::string(256, 'x')}}, {}};
    EXPECT_THROW(layout::WriteBinary(tooLong), layout::LayoutError);
    const layout::Object emptyElement{"TA", "A", {{"S", layout::Set{{"a", ""}}}}, {}};
    EXPECT_THROW(layout::WriteBinary(emptyElement), layout::LayoutError);
    const layout::Object noClass{"", "A", {}, {}};
    EXPECT_THROW(layout::WriteBinary(noClass), layout::LayoutError);
}

TEST(ResourcesTest, FindsRegisteredResourcesByNameInAnyCase) {
    static const uint8_t kData[] = {1, 2, 3};
    // A function-local static, so it registers the first time this test runs and stays registered
    // afterwards.
    static const TResourceRegistration registration("TTestResource", kData, sizeof kData);
    const auto found = FindResource("ttestresource");
    ASSERT_TRUE(found.has_value());
    // The same pointer as kData proves the lookup hands back the registered bytes rather than a
    // copy.
    EXPECT_EQ(found->data(), kData);
    EXPECT_EQ(found->size(), 3u);
    // A name that is only a prefix of a registered one is not a match.
    EXPECT_FALSE(FindResource("TTestResourc").has_value());
    try {
        TResourceStream stream("NOSUCHFORM");
        FAIL() << "opened";
    } catch (const EResNotFound& e) {
        EXPECT_EQ(e.Message(), "Resource NOSUCHFORM not found");
    }
    TResourceStream stream("TTESTRESOURCE");
    uint8_t buffer[4] = {};
    // Asking for 4 bytes from a 3-byte resource returns the 3 that exist.
    EXPECT_EQ(stream.Read(buffer, 4), 3);
    EXPECT_EQ(buffer[2], 3);
}

}  // namespace
