/*
 * Searches a history file from its end, newest record first, and parses as few lines as it can. A
 * line first meets cheap tests on its raw text, which can rule it out but not confirm it; a line
 * that passes is parsed, and MatchesFilter or IsSameUnit decides on the record itself.
 * ScanServiceHistory hands matching records to a callback until that returns false, and notes
 * lines that are no record. LastServiceRevisions stops at the unit's newest record that has
 * revisions.
 */
#include "app/ServiceHistoryScan.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Calls `value` with the rest of the line after each `"key":` (blanks skipped) until it returns
// true. Inside a JSON text every quote is escaped, so `"key"` followed by a colon is a key.
// Where `what` is in `line` from `from` on (memmem: a line holds dozens of quotes, each of which
// string_view::find stops at).
std::size_t Find(std::string_view line, std::string_view what, std::size_t from) {
    if (from > line.size()) return std::string_view::npos;
    const void* found = ::memmem(line.data() + from, line.size() - from, what.data(), what.size());
    return found == nullptr ? std::string_view::npos
                            : static_cast<std::size_t>(static_cast<const char*>(found) - line.data());
}

// The quoted key can also turn up as a value, with no colon after it, or inside a nested object,
// so the search goes on past each place that does not fit.
template <class F>
bool AnyValueOf(std::string_view line, std::string_view quotedKey, F&& value) {
    for (std::size_t at = Find(line, quotedKey, 0); at != std::string_view::npos; at = Find(line, quotedKey, at + 1)) {
        std::size_t i = at + quotedKey.size();
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i >= line.size() || line[i] != ':') continue;
        ++i;
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (value(line.substr(i))) return true;
    }
    return false;
}

}  // namespace

bool LineMayHaveSerialNumber(std::string_view line, std::string_view serial) {
    return AnyValueOf(line, "\"serialNumber\"", [&](std::string_view value) {
        // The digit check keeps serial 123 from matching 1234; 123 followed by a comma, a brace or
        // the line's end passes.
        return value.substr(0, serial.size()) == serial &&
               (value.size() == serial.size() || !std::isdigit(static_cast<unsigned char>(value[serial.size()])));
    });
}

bool LineMayBeFrom(std::string_view line, std::string_view since) {
    return AnyValueOf(line, "\"time\"", [&](std::string_view value) {
        if (value.empty() || value.front() != '"') return false;
        value.remove_prefix(1);
        const std::size_t end = value.find('"');
        if (end == std::string_view::npos) return false;
        value = value.substr(0, end);
        // A text with escapes reads differently once parsed: the record decides.
        return value.find('\\') != std::string_view::npos || value >= since;
    });
}

bool LineMayShowText(std::string_view line, std::string_view text) {
    // Words that the shown texts add and the line itself need not hold: RecordResultText writes
    // "failed (timed out)" for an end of "timed out".
    static constexpr std::string_view kAddedWords[] = {"failed", "bit", "s"};
    const auto inRun = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    };
    // ASCII letters in either case (the C library's tolower, a call a byte, took most of a search).
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    const auto same = [&](char a, char b) { return fold(a) == fold(b); };
    const auto holds = [&](std::string_view where, std::string_view run) {
        return std::search(where.begin(), where.end(), run.begin(), run.end(), same) != where.end();
    };
    // The text is cut into runs of letters, digits and . _ -, and each run must be somewhere in
    // the line; other characters are skipped, as JSON may write them escaped. "failed (unit" gives
    // "failed", which is an added word and so rules nothing out, and "unit", which must occur.
    // Neither order nor closeness is asked for here; MatchesFilter looks for the whole text in one
    // field of the parsed record.
    for (std::size_t at = 0; at < text.size();) {
        if (!inRun(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && inRun(text[end])) ++end;
        const std::string_view run = text.substr(at, end - at);
        at = end;
        if (std::any_of(std::begin(kAddedWords), std::end(kAddedWords),
                        [&](std::string_view word) { return holds(word, run); }))
            continue;
        if (!holds(line, run)) return false;
    }
    return true;
}

bool LineMayMatch(std::string_view line, const CServiceHistoryFilter& filter) {
    return (filter.unit.empty() || LineMayHaveSerialNumber(line, filter.unit)) &&
           (filter.since.empty() || LineMayBeFrom(line, filter.since)) &&
           (filter.text.empty() || LineMayShowText(line, filter.text));
}

bool LooksLikeRecord(std::string_view line) {
    line = Trimmed(line);
    // The size is tested first because front() and back() need a character to be there. Only the
    // outer braces are looked at; what is between them is not parsed.
    return line.size() >= 2 && line.front() == '{' && line.back() == '}';
}

bool IsBlankLine(std::string_view line) { return Trimmed(line).empty(); }

// Damaged text, a JSON value that is no object and an empty "{}" all give an empty object, which
// the callers take for no record. The QByteArray borrows the line's bytes for the parse instead of
// copying them.
QJsonObject ParseRecordLine(std::string_view line) {
    line = Trimmed(line);
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), static_cast<qsizetype>(line.size())), &error);
    return error.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject();
}

CHistoryScanEnd ScanServiceHistory(const std::string& path, const CServiceHistoryFilter& filter,
                                   const std::function<bool(const QJsonObject&)>& each) {
    CHistoryScanEnd end;
    const std::unique_ptr<CHistoryFileBytes> bytes = CHistoryFileBytes::Open(path, end.error);
    if (!bytes) return end;
    CBackwardLines lines(*bytes, bytes->Size());
    for (CHistoryLine line; lines.Next(line);) {
        if (!line.tooLong && IsBlankLine(line.text)) continue;
        // Lines are ruled out before they are parsed, so a damaged line that fails these tests is
        // not counted; a scan with an empty filter counts them all.
        if (!line.tooLong && !LineMayMatch(line.text, filter)) continue;
        const QJsonObject record = line.tooLong ? QJsonObject() : ParseRecordLine(line.text);
        if (record.isEmpty()) {
            if (line.last)
                end.tornLastLine = true;
            else
                ++end.damagedLines;
            continue;
        }
        // A false from `each` ends the scan at once, so the counts then cover only the lines read
        // so far.
        if (MatchesFilter(record, filter) && !each(record)) return end;
    }
    if (lines.Failed())
        end.error = "The service history \"" + path +
                    "\" could not be read to its start: it changed or "
                    "became unreadable while it was read";
    return end;
}

std::map<std::string, std::string> LastServiceRevisions(IHistoryBytes& bytes, const CServiceRecord& unit,
                                                        std::uint64_t reach) {
    // Newest first from the end: a unit seen lately is found at once, and a line that cannot be
    // the unit's is not parsed. Written compactly by this program, but a file merged by other
    // tools may have spaces.
    const std::string serial = unit.serialNumber >= 0 ? std::to_string(unit.serialNumber) : std::string();
    // The quotes around the port keep /dev/ttyUSB1 from matching /dev/ttyUSB10.
    const std::string port = "\"" + (unit.portById.empty() ? unit.port : unit.portById) + "\"";
    CBackwardLines lines(bytes, bytes.Size());
    // When the limit is reached the loop ends as at the file's start, and the result is empty, as
    // for a unit that is not in the history.
    lines.SetReadLimit(reach);
    for (CHistoryLine line; lines.Next(line);) {
        if (line.tooLong || line.text.find("\"revisions\"") == std::string_view::npos) continue;
        if (serial.empty() ? line.text.find(port) == std::string_view::npos
                           : !LineMayHaveSerialNumber(line.text, serial))
            continue;
        const QJsonObject record = ParseRecordLine(line.text);
        if (record.isEmpty() || !IsSameUnit(record, unit)) continue;
        const QJsonObject revisions = record.value(QLatin1String("revisions")).toObject();
        if (revisions.isEmpty()) continue;
        std::map<std::string, std::string> result;
        for (auto r = revisions.begin(); r != revisions.end(); ++r)
            result[r.key().toStdString()] = r.value().toString().toStdString();
        return result;
    }
    return {};
}

std::map<std::string, std::string> LastServiceRevisions(const std::string& path, const CServiceRecord& unit) {
    std::string error;
    // An open error is not passed on: the caller gets an empty map, the same as for a unit without
    // recorded revisions.
    const std::unique_ptr<CHistoryFileBytes> bytes = CHistoryFileBytes::Open(path, error);
    return bytes ? LastServiceRevisions(*bytes, unit) : std::map<std::string, std::string>();
}
