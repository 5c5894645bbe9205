// The text form's parser: a hand-written tokenizer and a recursive descent over objects.
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "layout_model.h"

namespace layout {

namespace {

// One lexical unit. Number is filled only for Integer, and Text for Name, String and Punct, where
// a Punct holds exactly one character. Line is the line the token starts on, or the last line when
// the token is End.
struct Token {
    enum Kind { End, Name, Integer, String, Punct } Type = End;
    std::string Text;
    int64_t Number = 0;
    int Line = 1;
};

// Keeps one token of lookahead in FToken. The constructor reads the first token, so each parse
// method finds the next unread token waiting and calls Advance once it has consumed it.
class Parser {
public:
    Parser(const std::string& text, const std::string& fileName) : FText(text), FFile(fileName) { Advance(); }

    // The text must hold exactly one top-level object, so a second object after the root's 'end'
    // is rejected here.
    Object ParseFile() {
        Object root = ParseObject();
        if (FToken.Type != Token::End) Fail("text after the last 'end'");
        return root;
    }

private:
    // The reported line is that of the current lookahead token, so a missing 'end' is reported at
    // the last line of the text.
    [[noreturn]] void Fail(const std::string& what) const {
        throw LayoutError(FFile + ":" + std::to_string(FToken.Line) + ": " + what);
    }

    // Reading Text[0] is sound because the tokenizer gives every Punct token one character.
    bool IsPunct(char c) const { return FToken.Type == Token::Punct && FToken.Text[0] == c; }

    void Expect(char c) {
        if (!IsPunct(c)) Fail(std::string("expected '") + c + "'");
        Advance();
    }

    std::string ExpectName(const char* what) {
        if (FToken.Type != Token::Name) Fail(std::string("expected ") + what);
        std::string name = FToken.Text;
        Advance();
        return name;
    }

    // An object is 'object' Name ':' Class, then its properties, then its children, then 'end'.
    // Children are parsed recursively, so nesting depth follows the text.
    Object ParseObject() {
        if (FToken.Type != Token::Name || FToken.Text != "object") Fail("expected 'object'");
        Advance();
        Object o;
        o.Name = ExpectName("an object name");
        Expect(':');
        o.ClassName = ExpectName("a class name");
        for (;;) {
            if (FToken.Type == Token::End) Fail("missing 'end' of object " + o.Name);
            if (FToken.Type != Token::Name) Fail("expected a property, 'object' or 'end'");
            if (FToken.Text == "end") {
                Advance();
                return o;
            }
            if (FToken.Text == "object") {
                o.Children.push_back(ParseObject());
                continue;
            }
            // Properties must precede all children. For example, a Caption line after a nested
            // object's 'end' fails here.
            if (!o.Children.empty()) Fail("property " + FToken.Text + " after a child object");
            o.Properties.push_back(ParseProperty());
        }
    }

    // Dotted names are joined into one string, so 'Font . Style' becomes "Font.Style", because
    // blanks around the dot are skipped.
    Property ParseProperty() {
        Property p;
        p.Name = ExpectName("a property name");
        while (IsPunct('.')) {
            Advance();
            p.Name += '.';
            p.Name += ExpectName("a property name after '.'");
        }
        Expect('=');
        p.Val = ParseValue();
        return p;
    }

    // Integers arrive already limited to 32 bits by the tokenizer. Only the exact spellings True
    // and False become Booleans; any other name becomes an Ident. A set is [] or names separated
    // by commas, duplicates kept, and a trailing comma fails in ExpectName.
    Value ParseValue() {
        switch (FToken.Type) {
        case Token::Integer: {
            const int64_t v = FToken.Number;
            Advance();
            return v;
        }
        case Token::String: {
            std::string s = FToken.Text;
            Advance();
            return s;
        }
        case Token::Name: {
            const std::string name = FToken.Text;
            if (name == "end" || name == "object") Fail("expected a value");
            Advance();
            if (name == "True") return true;
            if (name == "False") return false;
            return Ident{name};
        }
        case Token::Punct:
            if (IsPunct('[')) {
                Advance();
                Set set;
                if (IsPunct(']')) {
                    Advance();
                    return set;
                }
                for (;;) {
                    set.Elements.push_back(ExpectName("a set element"));
                    if (IsPunct(']')) {
                        Advance();
                        return set;
                    }
                    Expect(',');
                }
            }
            // A Punct token other than '[', such as '=', cannot start a value.
            Fail("expected a value");
        case Token::End:
            Fail("expected a value");
        }
        Fail("expected a value");
    }

    void Advance() {
        // Skip blanks and line comments.
        for (;;) {
            while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos]))) {
                if (FText[FPos] == '\n') ++FLine;
                ++FPos;
            }
            // A comment runs up to the newline but not past it, so the whitespace loop still
            // counts that line.
            if (FText.compare(FPos, 2, "//") != 0) break;
            while (FPos < FText.size() && FText[FPos] != '\n') ++FPos;
        }
        FToken = Token{};
        FToken.Line = FLine;
        if (FPos >= FText.size()) return;
        const char c = FText[FPos];
        // Keywords are ordinary names here; the parser tells object, end, True and False apart.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const size_t start = FPos;
            while (FPos < FText.size() && (std::isalnum(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_')) ++FPos;
            FToken.Type = Token::Name;
            FToken.Text = FText.substr(start, FPos - start);
            return;
        }
        // A '-' starts an integer only when a digit follows at once, so '- 5' fails as an
        // unexpected character. '12ab' yields the integer 12 followed by the name ab.
        if (std::isdigit(static_cast<unsigned char>(c)) || (c == '-' && FPos + 1 < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos + 1])))) {
            const size_t start = FPos++;
            while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos]))) ++FPos;
            const std::string digits = FText.substr(start, FPos - start);
            errno = 0;
            char* end = nullptr;
            const long long v = std::strtoll(digits.c_str(), &end, 10);
            // The 32-bit range is checked here: 2147483648 fails, while -2147483648 is accepted.
            if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) Fail("integer " + digits + " does not fit in 32 bits");
            FToken.Type = Token::Integer;
            FToken.Number = v;
            return;
        }
        // A doubled quote inside a string is a literal quote, so 'it''s' gives it's. Strings
        // cannot cross a newline and have no other escapes.
        if (c == '\'') {
            ++FPos;
            std::string s;
            for (;;) {
                if (FPos >= FText.size() || FText[FPos] == '\n') Fail("unterminated string");
                if (FText[FPos] == '\'') {
                    if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
                        s += '\'';
                        FPos += 2;
                        continue;
                    }
                    ++FPos;
                    break;
                }
                s += FText[FPos++];
            }
            FToken.Type = Token::String;
            FToken.Text = s;
            return;
        }
        if (c == ':' || c == '=' || c == '[' || c == ']' || c == ',' || c == '.') {
            ++FPos;
            FToken.Type = Token::Punct;
            FToken.Text = std::string(1, c);
            return;
        }
        Fail(std::string("unexpected character '") + c + "'");
    }

    // FText is a reference, so the text must outlive the parser; ParseText keeps both within a
    // single call.
    const std::string& FText;
    std::string FFile;
    // FPos indexes the next unread character, and FLine counts lines from 1.
    size_t FPos = 0;
    int FLine = 1;
    Token FToken;
};

}  // namespace

Object ParseText(const std::string& text, const std::string& fileName) {
    return Parser(text, fileName).ParseFile();
}

}  // namespace layout
