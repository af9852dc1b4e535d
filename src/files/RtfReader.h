#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Reads the common subset of rich text (what word processors and converters write for
// documents like release notes and licence texts) into HTML for the program's text views:
// paragraphs with alignment, indents and spacing; bold, italic, underline, strike-through,
// font size, fixed-pitch fonts, colours, super- and subscript; tables as HTML tables; the
// special characters (\'hh in the document's code page, \uN with its fallback skipped, bullets,
// dashes, quotes). Everything else is skipped: unknown control words, the destinations that
// hold no text (font and colour tables once read, style sheets, document info, pictures,
// objects, headers, field instructions, every \* destination) and binary data.
//
// The input is outside data: any byte sequence is read without fault, nesting deeper than
// maxDepth is dropped, \binN never reads past the end, and the output stops at maxOutput bytes.
struct RtfLimits {
    std::size_t maxDepth = 128;
    std::size_t maxOutput = 32u << 20;
};

struct RtfDocument {
    bool isRtf = false;      // the data starts with the rich-text signature "{\rtf"
    bool truncated = false;  // output stopped at the limit, or the data ended inside a group
    std::string html;        // a complete HTML document, UTF-8
    std::string text;        // the same text without formatting: paragraphs end in '\n'
};

RtfDocument ReadRtf(std::string_view data, const RtfLimits& limits = {});

// A rich-text file read into a document. The file must be a regular file (a FIFO or device
// given by name would block or never end) of at most maxFileSize bytes.
struct RtfFile {
    unsigned error = 0;  // 0, an errno value, EFBIG for a file too large, or EILSEQ for a file that is not rich text
    RtfDocument document;
};
inline constexpr std::size_t kMaxRtfFileSize = 16u << 20;
RtfFile ReadRtfFile(const std::string& path, const RtfLimits& limits = {}, std::size_t maxFileSize = kMaxRtfFileSize);
