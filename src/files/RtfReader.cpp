/*
 * Turns rich-text bytes into an HTML document and a parallel plain text in a single forward pass.
 * Parse looks at one character to choose a group, a control word or text, and Word changes the
 * state on top of the group stack that later text is written with. Text reaches Emit, which sends
 * it to the font table, the colour table or the current paragraph according to the group's
 * destination. HTML grows from paragraph to cell to row to document, while the plain text is
 * appended directly. Font and colour entries must come before the text that uses them, as styles
 * are looked up when text is written. ReadRtfFile adds the file checks and loads the bytes for
 * ReadRtf.
 */
#include "files/RtfReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// Windows-1252 at 0x80-0x9F; the rest of the upper half is Latin-1. Undefined positions are
// U+FFFD.
constexpr std::array<char32_t, 32> kCp1252High = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

constexpr int kCodePageUtf8 = 65001;
// Longer than every word that Word and Destinations compare with, so a word cut at this length
// matches none of them and is ignored.
constexpr std::size_t kMaxWordLength = 32;
// Applies to the font table and the colour table separately.
constexpr std::size_t kMaxTableEntries = 1024;
constexpr std::size_t kMaxFontNameLength = 64;
// Indents and spacing beyond this (in twips, 14 inches) are damage, not layout.
constexpr long kMaxTwips = 20160;

// Two equal values give the same style, which lets SetFormat keep one span open across characters.
// The indexes refer to the font and colour tables; -1 selects nothing, and colour index 0 adds no
// style either.
struct CharFormat {
    bool bold = false, italic = false, underline = false, strike = false, hidden = false;
    int halfPoints = 0;  // 0: the view's size
    int font = -1;
    int color = -1, background = -1;
    int vertical = 0;  // 1 superscript, -1 subscript
    bool operator==(const CharFormat&) const = default;
};

// Lengths are in twips and limited by Twips. inTable decides whether a finished paragraph goes
// into the current cell or straight into the document.
struct ParaFormat {
    char align = 'l';
    long left = 0, right = 0, first = 0, before = 0, after = 0;
    bool inTable = false;
};

enum class Dest { Text, Skip, FontTable, ColorTable };

// Everything that a closing brace must restore. The whole struct is copied on opening a group and
// dropped on closing it, so a new property with group scope belongs here and not in the parser.
struct Group {
    CharFormat chr;
    ParaFormat para;
    Dest dest = Dest::Text;
    int uc = 1;  // fallback characters that follow \uN
};

struct Font {
    std::string name;
    bool fixed = false;
};

struct Color {
    int r = 0, g = 0, b = 0;
};

// Built on the first call and shared afterwards. The keys are views of string literals, which live
// as long as the program; a key made from a temporary string would dangle.
const std::map<std::string_view, Dest>& Destinations() {
    static const std::map<std::string_view, Dest> table = [] {
        std::map<std::string_view, Dest> t;
        // Groups whose text must not show. A destination word missing from this list, with no \*
        // before it, lets its group's text appear in the document. A field's instruction is listed
        // but its result is not, so the result stays visible.
        for (std::string_view w : {"stylesheet",
                                   "info",
                                   "pict",
                                   "object",
                                   "header",
                                   "headerl",
                                   "headerr",
                                   "headerf",
                                   "footer",
                                   "footerl",
                                   "footerr",
                                   "footerf",
                                   "footnote",
                                   "annotation",
                                   "fldinst",
                                   "themedata",
                                   "colorschememapping",
                                   "latentstyles",
                                   "datastore",
                                   "xmlnstbl",
                                   "listtable",
                                   "listoverridetable",
                                   "rsidtbl",
                                   "generator",
                                   "filetbl",
                                   "revtbl",
                                   "pgdsctbl",
                                   "userprops",
                                   "docvar",
                                   "nonshppict",
                                   "shp",
                                   "shpinst",
                                   "sp",
                                   "bkmkstart",
                                   "bkmkend",
                                   "template",
                                   "xe",
                                   "tc",
                                   "txe",
                                   "rxe",
                                   "atnid",
                                   "atnauthor",
                                   "comment",
                                   "title",
                                   "author",
                                   "operator",
                                   "company",
                                   "keywords",
                                   "doccomm",
                                   "subject",
                                   "ftnsep",
                                   "ftnsepc",
                                   "ftncn",
                                   "aftnsep",
                                   "aftnsepc",
                                   "aftncn",
                                   "objdata",
                                   "objclass",
                                   "mmathPr",
                                   "wgrffmtfilter",
                                   "blipuid",
                                   "passwordhash",
                                   "fchars",
                                   "lchars",
                                   "pnseclvl"})
            t.emplace(w, Dest::Skip);
        // An object's result is its picture as text, for readers that cannot show the object.
        t.emplace("result", Dest::Text);
        t.emplace("fonttbl", Dest::FontTable);
        t.emplace("colortbl", Dest::ColorTable);
        return t;
    }();
    return table;
}

// Expects a code point up to U+10FFFF that is no surrogate; Unicode and Utf8Length pass none on.
// For example U+2022 takes the three-byte branch and gives E2 80 A2.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of a valid UTF-8 sequence at the start of s (shortest form, no surrogates), else 0.
std::size_t Utf8Length(std::string_view s, char32_t* decoded) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.empty()) return 0;
    const unsigned char lead = b(0);
    std::size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (n == 0 || s.size() < n) return 0;
    // The mask leaves the payload bits of the lead byte. For C3 A4, n is 2, the lead gives 3, and
    // the next byte makes it (3 << 6) | 0x24 = 0xE4.
    char32_t c = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b(i) & 0x3F);
    }
    // The bit patterns alone let through longer forms of small values, such as E0 80 80 for zero,
    // and encoded surrogates, so the finished value is checked too. decoded is written only on
    // success.
    if ((n == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (n == 4 && (c < 0x10000 || c > 0x10FFFF))) return 0;
    *decoded = c;
    return n;
}

// Good for one Run: the stack, tables and buffers are not reset. The data is held as a view, so it
// must outlive the parser.
class CRtfParser {
public:
    CRtfParser(std::string_view data, const RtfLimits& limits) : m_data(data), m_limits(limits) {}

    RtfDocument Run() {
        RtfDocument doc;
        std::size_t start = 0;
        // A UTF-8 byte order mark and blank space before the first brace are tolerated; anything
        // else there makes the data not rich text.
        if (m_data.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
        while (start < m_data.size() &&
               (m_data[start] == ' ' || m_data[start] == '\r' || m_data[start] == '\n' || m_data[start] == '\t'))
            ++start;
        doc.isRtf = m_data.substr(start, 5) == "{\\rtf";
        if (!doc.isRtf) return doc;
        // Starts at the brace itself, so that Parse opens the document's own group and can tell
        // when it closes.
        m_pos = start;
        Parse();
        // Text after the last \par is still waiting in m_paragraph. It must be flushed before the
        // table is closed, because it may belong to a cell.
        EndParagraph(true);
        CloseTable();
        doc.truncated = m_stopped || !m_stack.empty() || m_overflow > 0;
        doc.html = "<html><head><meta charset=\"utf-8\"></head><body>" + m_html + "</body></html>";
        doc.text = std::move(m_text);
        return doc;
    }

private:
    // Each branch moves m_pos forward by at least one byte, which is what ends the loop on damaged
    // input. m_stopped is tested between tokens, so a token that passes the size limit is still
    // finished.
    void Parse() {
        while (m_pos < m_data.size() && !m_stopped) {
            const char c = m_data[m_pos];
            if (c == '{') {
                ++m_pos;
                OpenGroup();
            } else if (c == '}') {
                ++m_pos;
                CloseGroup();
                // The document's own group has ended: what follows is not part of it.
                if (m_stack.empty() && m_overflow == 0) return;
            } else if (c == '\\') {
                ControlWord();
            } else if (c == '\r' || c == '\n') {
                // Line ends in the source only wrap it; paragraphs come from control words.
                ++m_pos;
            } else {
                RawText();
            }
        }
    }

    void OpenGroup() {
        m_skipFallback = 0;
        // Once one group is over the limit, all groups inside it are only counted, so that their
        // closing braces pair up. With a limit of 128, 130 open braces leave 128 groups on the
        // stack and m_overflow at 2; two closing braces bring the parser back to the 128th group.
        if (m_overflow > 0 || m_stack.size() >= m_limits.maxDepth) {
            ++m_overflow;
            return;
        }
        // A group starts with its parent's state: entries of the font table are groups that
        // are read in the table's mode, and everything below a skipped group is skipped.
        m_stack.push_back(m_stack.empty() ? Group{} : m_stack.back());
    }

    void CloseGroup() {
        m_skipFallback = 0;
        if (m_overflow > 0) {
            --m_overflow;
            return;
        }
        if (m_stack.empty()) return;
        // Pending bytes belong to the closing group and must be written with its format, so this
        // comes before the pop.
        DecodeBytes(true);
        // Stores a font entry that ended without a semicolon. After a semicolon m_fontIndex is
        // already -1 and this does nothing.
        if (m_stack.back().dest == Dest::FontTable) CommitFont();
        m_stack.pop_back();
    }

    // Null while inside groups beyond the depth limit, which is how their text and control words
    // are dropped. The pointer goes into a vector, so it must not be kept across OpenGroup.
    Group* Current() { return m_overflow > 0 || m_stack.empty() ? nullptr : &m_stack.back(); }

    // A control word, control symbol or \'hh at m_pos (which holds the backslash).
    void ControlWord() {
        ++m_pos;
        if (m_pos >= m_data.size()) return;
        const char c = m_data[m_pos];
        if (!IsLetter(c)) {
            ++m_pos;
            ControlSymbol(c);
            return;
        }
        const std::size_t begin = m_pos;
        while (m_pos < m_data.size() && IsLetter(m_data[m_pos]) && m_pos - begin < kMaxWordLength) ++m_pos;
        const std::string_view word = m_data.substr(begin, m_pos - begin);
        // A word longer than any real one: drop the rest of its letters too.
        while (m_pos < m_data.size() && IsLetter(m_data[m_pos])) ++m_pos;
        // Kept apart from the value because \b and \b0 mean opposite things. For \fs24 the word is
        // "fs", hasParam is true and param is 24.
        bool hasParam = false;
        long param = 0;
        bool negative = false;
        if (m_pos < m_data.size() && m_data[m_pos] == '-' && m_pos + 1 < m_data.size() && IsDigit(m_data[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        while (m_pos < m_data.size() && IsDigit(m_data[m_pos])) {
            hasParam = true;
            // Saturates instead of overflowing; no real parameter comes close.
            param = std::min<long>(param * 10 + (m_data[m_pos] - '0'), 0x7FFFFFFF);
            ++m_pos;
        }
        if (negative) param = -param;
        // One space ends the control word and is swallowed with it; a second space is text.
        if (m_pos < m_data.size() && m_data[m_pos] == ' ') ++m_pos;
        // Handled before the fallback count and before the destination is looked at, since the
        // bytes must be jumped over in every case. Left in place, a brace among them would upset
        // the group stack.
        if (word == "bin") {
            // Binary data belongs to whatever destination it is in; it is never text.
            const std::size_t count = param > 0 ? static_cast<std::size_t>(param) : 0;
            m_pos += std::min(count, m_data.size() - m_pos);
            return;
        }
        // A whole control word, parameter included, counts as one fallback character.
        if (m_skipFallback > 0) {
            --m_skipFallback;
            return;
        }
        Word(word, hasParam, param);
    }

    void ControlSymbol(char c) {
        switch (c) {
            case '\\':
            case '{':
            case '}':
                Char(static_cast<unsigned char>(c));
                return;
            case '\'':
                Hex();
                return;
            // Skips the group unless the word that follows is in Destinations, which then sets the
            // mode itself. This is how unknown optional destinations disappear.
            case '*':
                if (Group* g = Current()) g->dest = Dest::Skip;
                return;
            case '~':
                Char(0x00A0);
                return;
            case '_':
                Char(0x2011);
                return;
            // A backslash before a line end acts as \par. With CR LF the CR is taken here and
            // Parse passes over the LF, so it makes one paragraph end.
            case '\r':
            case '\n':
                Word("par", false, 0);
                return;
            case '\t':
                Char('\t');
                return;
            default:  // \- optional hyphen, \| and the rest: nothing to show
                if (m_skipFallback > 0) --m_skipFallback;
                return;
        }
    }

    // Takes up to two digits and stops at the first character that is not one: \'e4 gives 14 * 16
    // + 4 = 228. Without any digit nothing is written.
    void Hex() {
        int value = 0;
        int digits = 0;
        while (digits < 2 && m_pos < m_data.size()) {
            const int d = HexDigit(m_data[m_pos]);
            if (d < 0) break;
            value = value * 16 + d;
            ++digits;
            ++m_pos;
        }
        if (digits == 0) return;
        if (m_skipFallback > 0) {
            --m_skipFallback;
            return;
        }
        // A single byte may be just part of a character here, so it is collected until DecodeBytes
        // can complete it.
        if (m_codePage == kCodePageUtf8) {
            m_bytes += static_cast<char>(value);
            DecodeBytes(false);
            return;
        }
        Char(DecodeByte(static_cast<unsigned char>(value)));
    }

    // Raw text up to the next special character; upper-half bytes are UTF-8 where they form
    // it (text pasted by hand into a file), otherwise bytes of the document's code page.
    void RawText() {
        const unsigned char c = static_cast<unsigned char>(m_data[m_pos]);
        if (c >= 0x80) {
            char32_t decoded = 0;
            // UTF-8 is tried first, so C3 A4 becomes one U+00E4. A lone E4 before an ASCII letter
            // forms no sequence and goes through DecodeByte, with the same result under
            // Windows-1252.
            if (const std::size_t n = Utf8Length(m_data.substr(m_pos), &decoded); n > 0) {
                m_pos += n;
                TextChar(decoded);
                return;
            }
            ++m_pos;
            TextChar(DecodeByte(c));
            return;
        }
        ++m_pos;
        TextChar(c);
    }

    // The entry for raw text, where fallback characters are counted off. A multi-byte UTF-8
    // sequence arrives as one character and counts once.
    void TextChar(char32_t c) {
        if (m_skipFallback > 0) {
            --m_skipFallback;
            return;
        }
        Char(c);
    }

    // Bytes from 0xA0 up equal their code points. Below that the table applies: 0x93 is entry 19,
    // the left double quote U+201C.
    char32_t DecodeByte(unsigned char b) const {
        if (b < 0x80) return b;
        if (b < 0xA0 && m_codePage != 28591) return kCp1252High[b - 0x80];
        return b;
    }

    // The \'hh bytes of a UTF-8 document, one character as soon as its sequence is complete;
    // at the end of the run (final) an incomplete sequence is a replacement character.
    void DecodeBytes(bool final) {
        while (!m_bytes.empty()) {
            const unsigned char lead = static_cast<unsigned char>(m_bytes[0]);
            const std::size_t need = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            bool valid = lead < 0x80 || (lead >= 0xC2 && lead <= 0xF4);
            for (std::size_t i = 1; valid && i < m_bytes.size() && i < need; ++i)
                valid = (static_cast<unsigned char>(m_bytes[i]) & 0xC0) == 0x80;
            // More bytes may follow: after \'c3 the sequence needs two bytes and waits, and \'a4
            // then completes U+00E4.
            if (valid && m_bytes.size() < need && !final) return;
            char32_t decoded = lead;
            std::size_t used = 1;
            if (lead >= 0x80) {
                used = valid ? Utf8Length(m_bytes, &decoded) : 0;
                // Only the first byte is given up, so that the next one gets its chance as the
                // start of a character.
                if (used == 0) {
                    decoded = 0xFFFD;
                    used = 1;
                }
            }
            // Removed before Emit is called, and Emit is used instead of Char because Char would
            // flush the rest of m_bytes as final.
            m_bytes.erase(0, used);
            Emit(decoded);
        }
    }

    // Order matters: pending bytes are written with the old format, then destination words are
    // handled, then the two tables, and only then formatting. A word that matches nothing falls
    // through without effect.
    void Word(std::string_view w, bool hasParam, long param) {
        if (w != "u") m_highSurrogate = 0;
        DecodeBytes(true);
        Group* g = Current();
        if (g == nullptr) return;
        const bool on = !hasParam || param != 0;
        CharFormat& chr = g->chr;
        ParaFormat& para = g->para;
        // Looked up before the Skip test below, so that \result inside a skipped \object can turn
        // text back on for its own group.
        if (const auto d = Destinations().find(w); d != Destinations().end()) {
            g->dest = d->second;
            if (d->second == Dest::FontTable) m_fontIndex = -1;
            return;
        }
        // In the font table \f names the entry being defined, while in text it selects a font, so
        // table words must not reach the formatting branches.
        if (g->dest == Dest::FontTable) {
            FontTableWord(w, param);
            return;
        }
        if (g->dest == Dest::ColorTable) {
            ColorTableWord(w, param);
            return;
        }
        if (g->dest == Dest::Skip) return;
        if (w == "u") {
            Unicode(param);
            m_skipFallback = g->uc;
        } else if (w == "uc") {
            g->uc = static_cast<int>(std::clamp<long>(param, 0, 8));
        } else if (w == "deff") {
            m_defaultFont = static_cast<int>(std::clamp<long>(param, 0, 0xFFFF));
        } else if (w == "ansicpg") {
            m_codePage = static_cast<int>(param);
        } else if (w == "par" || w == "sect" || w == "page") {
            // Section and page breaks have no form of their own in the output and simply end the
            // paragraph.
            EndParagraph(false);
        } else if (w == "line") {
            Char('\n');
        } else if (w == "tab") {
            Char('\t');
        } else if (w == "cell" || w == "nestcell") {
            // Nested tables have no level of their own; their cells and rows go through the same
            // buffers as outer ones.
            EndCell();
        } else if (w == "row" || w == "nestrow") {
            EndRow();
        } else if (w == "bullet") {
            Char(0x2022);
        } else if (w == "endash") {
            Char(0x2013);
        } else if (w == "emdash") {
            Char(0x2014);
        } else if (w == "lquote") {
            Char(0x2018);
        } else if (w == "rquote") {
            Char(0x2019);
        } else if (w == "ldblquote") {
            Char(0x201C);
        } else if (w == "rdblquote") {
            Char(0x201D);
        } else if (w == "emspace" || w == "enspace" || w == "qmspace") {
            Char(' ');
        } else if (w == "b") {
            chr.bold = on;
        } else if (w == "i") {
            chr.italic = on;
        } else if (w == "ul" || w == "uld" || w == "uldash" || w == "uldb" || w == "ulw" || w == "ulwave" ||
                   w == "ulth" || w == "uldashd" || w == "ulhwave") {
            chr.underline = on;
        } else if (w == "ulnone") {
            chr.underline = false;
        } else if (w == "strike" || w == "striked") {
            chr.strike = on;
        } else if (w == "v") {
            chr.hidden = on;
        } else if (w == "fs") {
            chr.halfPoints = hasParam ? static_cast<int>(std::clamp<long>(param, 0, 400)) : 0;
        } else if (w == "f") {
            chr.font = static_cast<int>(std::clamp<long>(param, -1, 0xFFFF));
        } else if (w == "cf") {
            chr.color = static_cast<int>(std::clamp<long>(param, -1, 0xFFFF));
        } else if (w == "cb" || w == "highlight" || w == "chcbpat") {
            chr.background = static_cast<int>(std::clamp<long>(param, -1, 0xFFFF));
        } else if (w == "super") {
            chr.vertical = on ? 1 : 0;
        } else if (w == "sub") {
            chr.vertical = on ? -1 : 0;
        } else if (w == "nosupersub") {
            chr.vertical = 0;
        } else if (w == "plain") {
            chr = CharFormat{};
        } else if (w == "pard") {
            para = ParaFormat{};
        } else if (w == "ql" || w == "qc" || w == "qr" || w == "qj") {
            // The second letter is the value that ParagraphOpen tests: 'l', 'c', 'r' or 'j'.
            para.align = w[1];
        } else if (w == "li" || w == "lin") {
            para.left = Twips(param);
        } else if (w == "ri" || w == "rin") {
            para.right = Twips(param);
        } else if (w == "fi") {
            para.first = Twips(param);
        } else if (w == "sb") {
            para.before = Twips(param);
        } else if (w == "sa") {
            para.after = Twips(param);
        } else if (w == "intbl") {
            // Stays set for following paragraphs until \pard resets it or the group ends.
            para.inTable = true;
        }
        // Any other word changes nothing that is shown.
    }

    static long Twips(long v) { return std::clamp(v, -kMaxTwips, kMaxTwips); }

    void Unicode(long param) {
        // Writers give values above 32767 as negative 16-bit numbers.
        char32_t c = static_cast<char32_t>(param < 0 ? param + 65536 : param) & 0xFFFF;
        if (c >= 0xD800 && c <= 0xDBFF) {
            m_highSurrogate = c;
            return;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) {
            c = m_highSurrogate ? 0x10000 + ((m_highSurrogate - 0xD800) << 10) + (c - 0xDC00) : 0xFFFD;
        }
        m_highSurrogate = 0;
        Char(c);
    }

    void FontTableWord(std::string_view w, long param) {
        if (w == "f") {
            // Font tables may list their entries without a group for each, so a new \f also closes
            // the entry before it.
            CommitFont();
            m_fontIndex = static_cast<int>(std::clamp<long>(param, 0, 0xFFFF));
            m_fontName.clear();
            m_fontFixed = false;
        } else if (w == "fmodern") {
            m_fontFixed = true;
        }
    }

    // Does nothing when no entry is open, so the semicolon, the next \f and the closing brace can
    // all call it for the same font.
    void CommitFont() {
        if (m_fontIndex < 0) return;
        // A full table still accepts a new definition for an index it already holds; the later one
        // replaces the earlier.
        if (m_fonts.size() < kMaxTableEntries || m_fonts.count(m_fontIndex)) {
            while (!m_fontName.empty() && m_fontName.back() == ' ') m_fontName.pop_back();
            m_fonts[m_fontIndex] = Font{m_fontName, m_fontFixed};
        }
        m_fontIndex = -1;
    }

    // Collects components until a semicolon stores the colour. The clamp to 0-255 is also what
    // keeps each one at two hex digits in the style.
    void ColorTableWord(std::string_view w, long param) {
        const int v = static_cast<int>(std::clamp<long>(param, 0, 255));
        if (w == "red") m_color.r = v;
        if (w == "green") m_color.g = v;
        if (w == "blue") m_color.b = v;
    }

    // One character of the current destination.
    void Char(char32_t c) {
        DecodeBytes(true);
        Emit(c);
    }

    // The common end of all text. Callers must have flushed older bytes first, as Char does, or
    // characters would change places.
    void Emit(char32_t c) {
        if (m_highSurrogate) {
            // A high surrogate without its low half.
            m_highSurrogate = 0;
            Emit(0xFFFD);
        }
        Group* g = Current();
        if (g == nullptr) return;
        switch (g->dest) {
            case Dest::Skip:
                return;
            case Dest::FontTable:
                if (c == ';')
                    CommitFont();
                else if (m_fontIndex >= 0 && m_fontName.size() < kMaxFontNameLength && IsFontNameChar(c))
                    m_fontName += static_cast<char>(c);
                return;
            case Dest::ColorTable:
                // A leading semicolon with no components stores an entry too, which takes index 0.
                // Skipping it would shift every later index by one.
                if (c == ';' && m_colors.size() < kMaxTableEntries) {
                    m_colors.push_back(m_color);
                    m_color = Color{};
                }
                return;
            case Dest::Text:
                break;
        }
        if (g->chr.hidden) return;
        if (c < 0x20 && c != '\t' && c != '\n') return;
        SetFormat(g->chr);
        // Several paragraphs in one cell are joined by a space in the plain text, where a line end
        // would break the row. The space waits for more text, so none trails at the end of a cell.
        if (m_cellNeedsSpace) {
            m_text += ' ';
            m_cellNeedsSpace = false;
        }
        switch (c) {
            case '&':
                m_paragraph += "&amp;";
                break;
            case '<':
                m_paragraph += "&lt;";
                break;
            case '>':
                m_paragraph += "&gt;";
                break;
            case '"':
                m_paragraph += "&quot;";
                break;
            case '\n':
                m_paragraph += "<br>";
                break;
            default:
                AppendUtf8(m_paragraph, c);
        }
        AppendUtf8(m_text, c);
        m_paragraphHasText = true;
        // Kept for text left over at the end of the data, when the group it was written in may
        // already be gone.
        m_paraFormat = g->para;
        CheckSize();
    }

    // Opens a span only when the format changes. A format with an empty style opens none, so plain
    // text stays free of markup.
    void SetFormat(const CharFormat& f) {
        if (m_spanOpen && f == m_spanFormat) return;
        CloseSpan();
        const std::string style = Style(f);
        if (style.empty()) return;
        m_paragraph += "<span style=\"" + style + "\">";
        m_spanOpen = true;
        m_spanFormat = f;
    }

    void CloseSpan() {
        if (!m_spanOpen) return;
        m_paragraph += "</span>";
        m_spanOpen = false;
    }

    std::string Style(const CharFormat& f) const {
        std::string s;
        if (f.bold) s += "font-weight:bold;";
        if (f.italic) s += "font-style:italic;";
        if (f.underline || f.strike) {
            s += "text-decoration:";
            if (f.underline) s += " underline";
            if (f.strike) s += " line-through";
            s += ';';
        }
        if (f.halfPoints > 0) {
            char size[32];
            // Half points print without floating point: 25 gives 12.5pt and 24 gives 12.0pt.
            std::snprintf(size, sizeof size, "font-size:%d.%dpt;", f.halfPoints / 2, f.halfPoints % 2 ? 5 : 0);
            s += size;
        }
        // Text in the document's default font shows in the view's own font.
        if (const auto font = m_fonts.find(f.font);
            font != m_fonts.end() && (f.font != m_defaultFont || font->second.fixed)) {
            // A fixed-pitch font is kept even when it is the document's default, since columns
            // lined up with spaces depend on it. Its name is not used.
            if (font->second.fixed) {
                s += "font-family:monospace;";
            } else if (!font->second.name.empty()) {
                s += "font-family:'" + font->second.name + "';";
            }
        }
        // Index 0 leaves the view's own colour. An index past the end of the table, or one used
        // before the table was read, adds nothing.
        if (f.color > 0 && static_cast<std::size_t>(f.color) < m_colors.size())
            s += "color:" + Hex(m_colors[f.color]) + ";";
        if (f.background > 0 && static_cast<std::size_t>(f.background) < m_colors.size())
            s += "background-color:" + Hex(m_colors[f.background]) + ";";
        if (f.vertical > 0) s += "vertical-align:super;";
        if (f.vertical < 0) s += "vertical-align:sub;";
        return s;
    }

    static std::string Hex(const Color& c) {
        // Exactly "#rrggbb" and the terminating zero, which fits because the components are at
        // most 255.
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
        return text;
    }

    std::string ParagraphOpen(const ParaFormat& p) const {
        // 15 twips make a pixel at 96 dots per inch.
        std::string style = "margin:0;white-space:pre-wrap;";
        const auto add = [&style](const char* name, long twips) {
            // Integer division: 720 twips give 48 pixels, and anything under 15 twips gives none
            // and is left out.
            if (twips / 15 == 0) return;
            char item[48];
            std::snprintf(item, sizeof item, "%s:%ldpx;", name, twips / 15);
            style += item;
        };
        add("margin-top", p.before);
        add("margin-bottom", p.after);
        // Side margins below zero are cut to zero, while text-indent may be negative to make a
        // hanging first line.
        add("margin-left", std::max(0L, p.left));
        add("margin-right", std::max(0L, p.right));
        add("text-indent", p.first);
        const char* align = p.align == 'c' ? "center" : p.align == 'r' ? "right" : p.align == 'j' ? "justify" : "left";
        return std::string("<p align=\"") + align + "\" style=\"" + style + "\">";
    }

    // \par: the paragraph takes the formatting in force at its end, as rich text defines.
    void EndParagraph(bool atEnd) {
        Group* g = Current();
        // After the document's group has closed there is no current group, so the format saved
        // with the last character is used.
        const ParaFormat para = g ? g->para : m_paraFormat;
        // An empty paragraph is kept for \par, where it is a blank line, but not at the end of the
        // data.
        if (atEnd && !m_paragraphHasText) return;
        // The span must close before the text moves on, or its end tag would land outside the
        // paragraph.
        CloseSpan();
        if (para.inTable) {
            if (!m_cell.empty()) m_cell += "<br>";
            m_cell += m_paragraph;
            // No line end is added to the plain text here; the row adds it.
            m_cellNeedsSpace = true;
        } else {
            CloseTable();
            m_html += ParagraphOpen(para) + m_paragraph + "</p>";
            m_text += '\n';
        }
        m_paragraph.clear();
        m_paragraphHasText = false;
        CheckSize();
    }

    // The last paragraph of a cell usually has no \par, so its text is still in m_paragraph and is
    // moved first. An empty cell is written as well, to keep the columns in line.
    void EndCell() {
        if (m_paragraphHasText) {
            CloseSpan();
            if (!m_cell.empty()) m_cell += "<br>";
            m_cell += m_paragraph;
            m_paragraph.clear();
            m_paragraphHasText = false;
        }
        m_row += "<td>" + m_cell + "</td>";
        m_cell.clear();
        m_cellNeedsSpace = false;
        m_text += '\t';
        CheckSize();
    }

    // For two cells A and B the row becomes one tr with two td elements, and the plain text
    // becomes A, tab, B, line end; the tab that the last cell added is taken off again.
    void EndRow() {
        // Content that no \cell ended still becomes a cell.
        if (m_paragraphHasText || !m_cell.empty()) EndCell();
        if (!m_tableOpen) {
            m_html += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">";
            m_tableOpen = true;
        }
        m_html += "<tr>" + m_row + "</tr>";
        m_row.clear();
        if (!m_text.empty() && m_text.back() == '\t') m_text.pop_back();
        m_text += '\n';
        CheckSize();
    }

    void CloseTable() {
        // Cells read without a closing \row still make a row.
        if (!m_row.empty()) EndRow();
        if (!m_tableOpen) return;
        m_html += "</table>";
        m_tableOpen = false;
    }

    // Counts the unfinished buffers too, so one huge paragraph or cell cannot grow past the limit
    // unnoticed. It only sets a flag, and Run still closes the open elements, so the HTML stays
    // complete.
    void CheckSize() {
        const std::size_t size = m_html.size() + m_paragraph.size() + m_cell.size() + m_row.size() + m_text.size();
        if (size > m_limits.maxOutput) m_stopped = true;
    }

    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // Font names end up in a style attribute: nothing that could close it.
    static bool IsFontNameChar(char32_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
               c == '_';
    }

    std::string_view m_data;
    RtfLimits m_limits;
    std::size_t m_pos = 0;
    std::vector<Group> m_stack;
    std::size_t m_overflow = 0;  // groups opened beyond the depth limit, not yet closed
    bool m_stopped = false;
    int m_codePage = 1252;
    int m_defaultFont = 0;
    int m_skipFallback = 0;
    char32_t m_highSurrogate = 0;
    std::string m_bytes;  // \'hh bytes of a UTF-8 document not yet decoded

    std::map<int, Font> m_fonts;
    int m_fontIndex = -1;
    // The entry being read; it means something only while m_fontIndex is not negative.
    std::string m_fontName;
    bool m_fontFixed = false;
    std::vector<Color> m_colors;
    Color m_color;

    std::string m_html, m_text;
    // HTML of the paragraph being read, without its p element, because the paragraph format is not
    // known until it ends.
    std::string m_paragraph;
    bool m_paragraphHasText = false;
    ParaFormat m_paraFormat;
    bool m_spanOpen = false;
    CharFormat m_spanFormat;
    // Finished paragraphs of the open cell, and finished cells of the open row, both as HTML.
    std::string m_cell, m_row;
    bool m_cellNeedsSpace = false;
    bool m_tableOpen = false;
};

}  // namespace

RtfDocument ReadRtf(std::string_view data, const RtfLimits& limits) { return CRtfParser(data, limits).Run(); }

RtfFile ReadRtfFile(const std::string& path, const RtfLimits& limits, std::size_t maxFileSize) {
    RtfFile result;
    // O_NONBLOCK lets the open of a FIFO return at once, so that the type check below can refuse
    // it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.error = static_cast<unsigned>(errno);
        return result;
    }
    std::string data;
    struct stat st {};
    // Asks about the open descriptor, not the path, so the answer is about the very file that is
    // read.
    if (::fstat(fd, &st) != 0) {
        result.error = static_cast<unsigned>(errno);
    } else if (S_ISDIR(st.st_mode)) {
        result.error = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        result.error = EINVAL;
    } else if (static_cast<unsigned long long>(st.st_size) > maxFileSize) {
        result.error = EFBIG;
    } else {
        // The size is fixed here, so bytes added to the file later are not read and the limit
        // holds.
        data.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < data.size()) {
            // One read may return less than asked for, so it repeats from where it stopped, and
            // starts again after an interrupting signal.
            const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result.error = static_cast<unsigned>(errno);
                break;
            }
            if (n == 0) break;  // the file shrank while it was read
            done += static_cast<std::size_t>(n);
        }
        // Drops the zero bytes left by resize when fewer bytes arrived than expected.
        data.resize(done);
    }
    ::close(fd);
    if (result.error != 0) return result;
    result.document = ReadRtf(data, limits);
    // An empty file ends here too, as it has no signature.
    if (!result.document.isRtf) result.error = EILSEQ;
    return result;
}
