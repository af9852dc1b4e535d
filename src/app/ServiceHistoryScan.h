#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <QJsonObject>

#include "app/HistoryLines.h"
#include "app/ServiceHistoryFile.h"

// Checks on a record's line before it is parsed, so that a search costs about what reading the
// file costs. Each may say yes to a line that is not a match (the parsed record decides), never
// no to one that is.
// A key "serialNumber" whose number is `serial` (digits, matched whole).
bool LineMayHaveSerialNumber(std::string_view line, std::string_view serial);
// A key "time" whose text is `since` or later.
bool LineMayBeFrom(std::string_view line, std::string_view since);
// Text that the record's shown words may hold (see MatchesFilter): each run of letters, digits,
// '.', '_' and '-' of it is in the line (any case), unless it is part of a word that the table
// adds to the record's values ("failed" for a unit lost, "bit/s" after the speed, "s" after a
// duration). The table joins values with blanks and punctuation only, so such a run always lies
// within one value, and the file holds every value's letters as they are.
bool LineMayShowText(std::string_view line, std::string_view text);
// Whether the line may pass `filter`.
bool LineMayMatch(std::string_view line, const CServiceHistoryFilter& filter);
// A line that begins with "{" and ends with "}" (blanks aside): a record, or a damaged one, but
// not a record cut short.
bool LooksLikeRecord(std::string_view line);
// Nothing but blanks: no record, and no damaged one either.
bool IsBlankLine(std::string_view line);
// The line as a record; an empty object when it is none.
QJsonObject ParseRecordLine(std::string_view line);

// What a reading of the whole history found besides its records.
struct CHistoryScanEnd {
    bool tornLastLine = false;  // the last line was cut short (a program stopped while writing it)
    int damagedLines = 0;       // other lines that are not a record (of those that could be a match)
    std::string error;          // the file could not be read (a missing file is an empty history)
};

// The records of the history at `path` that pass `filter`, newest first: the file is appended
// in time order, so it is read from its end a block at a time, and memory stays flat whatever its
// size. `each` returns false to stop.
CHistoryScanEnd ScanServiceHistory(const std::string& path, const CServiceHistoryFilter& filter,
                                   const std::function<bool(const QJsonObject&)>& each);

// How far from the end the search for a unit's last revisions reads before it gives up: at a
// contact's end it must not read a shop's whole history (a unit not seen for that long gets a
// record of its contact, as a new one does).
constexpr std::uint64_t kLastRevisionsReach = 8 * 1024 * 1024;
// The revisions of the newest record of `unit` that has any, within `reach` bytes of the end
// (see IServiceHistory::LastRevisions).
std::map<std::string, std::string> LastServiceRevisions(IHistoryBytes& bytes, const CServiceRecord& unit,
                                                        std::uint64_t reach = kLastRevisionsReach);
std::map<std::string, std::string> LastServiceRevisions(const std::string& path, const CServiceRecord& unit);
