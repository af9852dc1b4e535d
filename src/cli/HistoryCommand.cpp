#include <QJsonDocument>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>

#include "app/QSettingsBackend.h"
#include "app/ServiceHistoryFile.h"
#include "app/ServiceHistoryScan.h"
#include "app/ServiceHistoryTable.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Output.h"
#include "frontend/UnitSerial.h"
#include "platform/SettingsBackend.h"

namespace {

// The HistoryFile setting of j3util, read without the rest of the model.
std::string HistorySetting() {
    CQSettingsBackend settings;
    SettingsData value;
    if (settings.Read("", "HistoryFile", value) != 0) return {};
    const std::string* text = std::get_if<std::string>(&value);
    return text != nullptr ? *text : std::string();
}

// A date or time that --since takes: the pattern, and a day the calendar has at an hour the
// clock has ("2026-02-30" and "2026-13-45" match the pattern but name no day).
bool IsUtcDateOrTime(const std::string& text) {
    static const std::regex pattern("([0-9]{4})-([0-9]{2})-([0-9]{2})(T([0-9]{2})(:([0-9]{2})(:([0-9]{2}))?)?Z?)?");
    std::smatch m;
    if (!std::regex_match(text, m, pattern)) return false;
    const auto number = [&](int group) { return m[group].matched ? std::stoi(m[group].str()) : 0; };
    const std::chrono::year_month_day day{std::chrono::year(number(1)),
                                          std::chrono::month(static_cast<unsigned>(number(2))),
                                          std::chrono::day(static_cast<unsigned>(number(3)))};
    return day.ok() && number(5) < 24 && number(7) < 60 && number(9) < 60;
}

std::string Column(std::string text, size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

}  // namespace

int RunHistoryCommand(const std::vector<std::string>& args) {
    const CArguments options("history", args);
    if (!options.Ok()) {
        CliError("j3cli history: %s\n", options.Error().c_str());
        return kExitUsage;
    }
    if (options.Has("--json") && options.Has("--csv")) {
        CliError("j3cli history: give --json or --csv, not both\n");
        return kExitUsage;
    }
    CServiceHistoryFilter filter;
    filter.unit = options.Value("--unit").value_or("");
    filter.since = options.Value("--since").value_or("");
    if (options.Has("--unit")) {
        const std::optional<WORD> serial = ParseUnitSerial(filter.unit);
        if (!serial) {
            CliError("j3cli history: --unit: %s\n", DescribeBadUnitSerial(filter.unit).c_str());
            return kExitUsage;
        }
        // As the label and the title write it (01234) or without its zeros: the records hold a number.
        filter.unit = std::to_string(*serial);
    }
    if (options.Has("--since") && !IsUtcDateOrTime(filter.since)) {
        CliError("j3cli history: --since takes a UTC date or time, 2026-12-18 or 2026-12-18T10:00:00Z, not \"%s\"\n",
                 filter.since.c_str());
        return kExitUsage;
    }
    const std::string path = options.Value("--history").value_or(ServiceHistoryPath(HistorySetting()));
    // Printed as read, newest first from the file's end: memory stays flat whatever its size.
    // The header comes with the first record, or at the end: a file that cannot be read prints none.
    const bool csv = options.Has("--csv"), json = options.Has("--json");
    bool headed = false;
    const auto head = [&] {
        if (headed) return;
        headed = true;
        if (csv) {
            std::fputs(ServiceHistoryCsvHeader().c_str(), stdout);
        } else if (!json) {
            std::printf("%s  %s  %s  %s  %s\n", Column("TIME (UTC)", 20).c_str(), Column("UNIT", 10).c_str(),
                        Column("JOB", 18).c_str(), Column("FILE", 24).c_str(), "RESULT");
        }
    };
    const CHistoryScanEnd end = ScanServiceHistory(path, filter, [&](const QJsonObject& r) {
        head();
        if (csv) {
            std::fputs(ServiceHistoryCsvRow(r).c_str(), stdout);
        } else if (json) {
            std::printf("%s\n", QJsonDocument(r).toJson(QJsonDocument::Compact).constData());
        } else {
            std::printf("%s  %s  %s  %s  %s\n", Column(HistoryCellText(r, HistoryColumn::Time), 20).c_str(),
                        Column(HistoryCellText(r, HistoryColumn::Unit), 10).c_str(),
                        Column(HistoryCellText(r, HistoryColumn::Job), 18).c_str(),
                        Column(HistoryCellText(r, HistoryColumn::File), 24).c_str(),
                        HistoryCellText(r, HistoryColumn::Result).c_str());
        }
        return true;
    });
    if (!end.error.empty()) {
        CliError("j3cli history: %s\n", end.error.c_str());
        return kExitFailed;
    }
    head();
    if (end.tornLastLine)
        CliStatus("j3cli history: the last record of " + path +
                  " was cut short (a program stopped while writing it) and is left out");
    if (end.damagedLines > 0)
        CliStatus("j3cli history: " + std::to_string(end.damagedLines) + " damaged lines of " + path + " are left out");
    return kExitOk;
}
