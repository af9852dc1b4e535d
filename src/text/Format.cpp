/*
 * Expands printf-style formats over typed arguments, and resolves a format given as text or as a
 * string id. FormatArgs walks the format once, gathers each conversion into a Conversion, takes
 * arguments strictly in order and hands the value to Convert, which brings it to the type the
 * letter needs. Printf then runs snprintf on a conversion rebuilt from the parsed parts, so the
 * length and letter passed to it match the value's C++ type whatever the format said.
 */
#include "text/Format.h"

#include <cstdio>
#include <string>

#include "text/StringTable.h"

std::string TextOrId::Resolve() const {
    // A null text counts as an id here; its m_id is still 0, so the lookup is for string 0.
    if (m_text != nullptr) return m_text;
    return LoadString(m_id);
}

namespace {

// Keeps a hostile width such as "%999999999d" from asking for a huge buffer.
constexpr int kMaxField = 4096;

// Integer size a conversion reads: Default 32 bits, Char 8, Short 16, Wide 64.
enum class Width { Default, Char, Short, Wide };

struct Conversion {
    std::string flags;
    // -1 means not given, for width and precision alike; a precision of 0 is a real value and is
    // passed on.
    int width = -1;
    int precision = -1;
    Width length = Width::Default;
    char conversion = 0;
};

// Formats twice: the first pass only measures, the second writes into a buffer with one extra byte
// for the terminator, which the resize drops. The conversion must fit the type of `value`, since
// snprintf cannot check it.
std::string Printf(const std::string& conversion, auto value) {
    const int n = std::snprintf(nullptr, 0, conversion.c_str(), value);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), conversion.c_str(), value);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string ConversionPrefix(const Conversion& s) {
    std::string p = "%" + s.flags;
    if (s.width >= 0) p += std::to_string(s.width);
    if (s.precision >= 0) p += "." + std::to_string(s.precision);
    return p;
}

long long AsSigned(const FormatArg& a) {
    switch (a.kind) {
        case FormatArg::Signed:
            return a.i;
        case FormatArg::Unsigned:
            // Values above the signed range keep their bit pattern, so Convert's cast back to
            // unsigned restores them for %llu.
            return static_cast<long long>(a.u);
        case FormatArg::Float:
            return static_cast<long long>(a.d);
        case FormatArg::Pointer:
            return static_cast<long long>(reinterpret_cast<std::uintptr_t>(a.p));
        default:
            return 0;
    }
}

double AsFloat(const FormatArg& a) {
    switch (a.kind) {
        case FormatArg::Signed:
            return static_cast<double>(a.i);
        case FormatArg::Unsigned:
            return static_cast<double>(a.u);
        case FormatArg::Float:
            return a.d;
        default:
            return 0;
    }
}

// UTF-8 bytes of a code point: 0x20AC gives E2 82 AC. From 0x110000 up the result is empty.
std::string EncodeUtf8(unsigned long long cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string Convert(const Conversion& s, const FormatArg& a) {
    const std::string prefix = ConversionPrefix(s);
    switch (s.conversion) {
        case 'd':
        case 'i': {
            long long v = AsSigned(a);
            // Narrowing comes before printing, so the low bits decide: 4294967295 under %d prints
            // -1, and 200 under %hhd prints -56.
            if (s.length == Width::Default) v = static_cast<std::int32_t>(v);
            if (s.length == Width::Short) v = static_cast<std::int16_t>(v);
            if (s.length == Width::Char) v = static_cast<std::int8_t>(v);
            // The value is a long long by now, so "ll" is used even where the format asked for a
            // shorter type.
            return Printf(prefix + "lld", v);
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            auto v = static_cast<unsigned long long>(AsSigned(a));
            if (s.length == Width::Default) v = static_cast<std::uint32_t>(v);
            if (s.length == Width::Short) v = static_cast<std::uint16_t>(v);
            if (s.length == Width::Char) v = static_cast<std::uint8_t>(v);
            return Printf(prefix + "ll" + s.conversion, v);
        }
        case 'c': {
            // The argument is a code point that may take several bytes, so it is printed as a
            // string. The precision is cleared because %s would cut those bytes with it.
            const std::string text = EncodeUtf8(static_cast<unsigned long long>(AsSigned(a)));
            Conversion asText = s;
            asText.precision = -1;
            return Printf(ConversionPrefix(asText) + "s", text.c_str());
        }
        case 's':
        case 'S': {
            // Numbers are accepted under %s and written in decimal; a pointer or an empty argument
            // leaves the text empty. The copy also supplies the terminator a string_view may lack.
            std::string text;
            if (a.kind == FormatArg::Text)
                text = std::string(a.s);
            else if (a.kind == FormatArg::Signed)
                text = std::to_string(a.i);
            else if (a.kind == FormatArg::Unsigned)
                text = std::to_string(a.u);
            else if (a.kind == FormatArg::Float)
                text = std::to_string(a.d);
            // Precision counts bytes, as printf does; a cut inside a UTF-8 sequence is the caller's.
            return Printf(prefix + "s", text.c_str());
        }
        case 'p':
            return Printf(prefix + "p", a.kind == FormatArg::Pointer ? a.p : nullptr);
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            return Printf(prefix + s.conversion, AsFloat(a));
        default:
            return {};
    }
}

// Reads digits from pos and leaves pos on the first other character; no digits give 0. Clamping at
// every step keeps n from overflowing however many digits follow.
int ReadNumber(const std::string& f, size_t& pos) {
    long long n = 0;
    while (pos < f.size() && f[pos] >= '0' && f[pos] <= '9') {
        n = n * 10 + (f[pos] - '0');
        if (n > kMaxField) n = kMaxField;
        ++pos;
    }
    return static_cast<int>(n);
}

// Limits only the upper end; callers deal with negative values first.
int ClampField(long long v) { return v > kMaxField ? kMaxField : static_cast<int>(v); }

}  // namespace

std::string FormatArgs(const std::string& f, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(f.size());
    size_t next = 0;
    // Hands out the next argument, or returns false and leaves `a` as it was once all are used.
    // For "%*.*f" the calls take width, precision and value in that order.
    auto take = [&](FormatArg& a) {
        if (next >= args.size()) return false;
        a = args[next++];
        return true;
    };
    size_t pos = 0;
    while (pos < f.size()) {
        const size_t percent = f.find('%', pos);
        if (percent == std::string::npos) {
            out.append(f, pos, std::string::npos);
            break;
        }
        out.append(f, pos, percent - pos);
        pos = percent + 1;
        // A lone '%' at the end is printed as it stands.
        if (pos >= f.size()) {
            out += '%';
            break;
        }
        if (f[pos] == '%') {
            out += '%';
            ++pos;
            continue;
        }
        Conversion s;
        // Repeated flags are dropped, so the rebuilt conversion holds at most five. A leading 0 is
        // taken here as a flag: "%08X" gives flag 0 and width 8.
        while (pos < f.size() && std::string_view("-+ #0").find(f[pos]) != std::string_view::npos) {
            if (s.flags.find(f[pos]) == std::string::npos) s.flags += f[pos];
            ++pos;
        }
        if (pos < f.size() && f[pos] == '*') {
            ++pos;
            FormatArg w;
            if (take(w)) {
                long long v = AsSigned(w);
                // As in printf, a negative * width means left-justified: -8 becomes the flag '-'
                // and width 8.
                if (v < 0) {
                    if (s.flags.find('-') == std::string::npos) s.flags += '-';
                    v = -v;
                }
                s.width = ClampField(v);
            }
        } else if (pos < f.size() && f[pos] >= '0' && f[pos] <= '9') {
            s.width = ReadNumber(f, pos);
        }
        if (pos < f.size() && f[pos] == '.') {
            ++pos;
            if (pos < f.size() && f[pos] == '*') {
                ++pos;
                FormatArg p;
                if (take(p)) {
                    const long long v = AsSigned(p);
                    // A negative * precision counts as none given.
                    s.precision = v < 0 ? -1 : ClampField(v);
                }
            } else {
                // A '.' without digits gives precision 0, which differs from no precision.
                s.precision = ReadNumber(f, pos);
            }
        }
        // Length modifiers; "l" keeps 32 bits, as the formats were written for a 32-bit long.
        if (f.compare(pos, 2, "hh") == 0) {
            // Longer modifiers are tested before their one-letter beginnings; otherwise "hh" would
            // be read as 'h' and the second h taken for the conversion letter. pos may equal
            // f.size() here, which compare accepts.
            s.length = Width::Char;
            pos += 2;
        } else if (f.compare(pos, 3, "I64") == 0) {
            s.length = Width::Wide;
            pos += 3;
        } else if (f.compare(pos, 3, "I32") == 0) {
            pos += 3;
        } else if (f.compare(pos, 2, "ll") == 0) {
            s.length = Width::Wide;
            pos += 2;
        } else if (pos < f.size() && f[pos] == 'h') {
            s.length = Width::Short;
            ++pos;
        } else if (pos < f.size() && std::string_view("jztI").find(f[pos]) != std::string_view::npos) {
            s.length = Width::Wide;
            ++pos;
        } else if (pos < f.size() && std::string_view("lLw").find(f[pos]) != std::string_view::npos) {
            ++pos;
        }
        // The format ended inside a conversion; what was read of it since the '%' is not printed.
        if (pos >= f.size()) break;
        s.conversion = f[pos++];
        if (s.conversion == 'n') {
            FormatArg ignored;
            // The argument is still used up, so the conversions after %n keep their own.
            take(ignored);
            continue;
        }
        // Checked before an argument is taken, so "%y %d" with 5 gives "%y 5".
        if (std::string_view("diuxXocsSpeEfFgGaA").find(s.conversion) == std::string_view::npos) {
            // Not a conversion: show it as written.
            out.append(f, percent, pos - percent);
            continue;
        }
        FormatArg a;
        // With no argument left the conversion prints nothing, and the literal text after it still
        // appears.
        if (!take(a)) continue;
        out += Convert(s, a);
    }
    return out;
}
