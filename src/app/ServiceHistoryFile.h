#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QJsonObject>

#include "model/ServiceHistory.h"

// The service history as a JSON-lines file: one record a line, appended whole and synced, so a
// crash or a kill loses at most the record being written. Several processes may append to one
// file (a shop's shared folder): each record is one write under an exclusive lock (flock on
// the file itself). A lock that another program keeps is waited for only so long: the record
// is then not written, and that is told as a record that cannot be written is, while the job
// goes on.
class CServiceHistoryFile final : public IServiceHistory {
public:
    // How long a record waits for the lock at most, and after how long the wait is told.
    static constexpr std::chrono::milliseconds kLockDeadline{5000};
    static constexpr std::chrono::milliseconds kLockNotice{1000};

    // program: "j3util" or "j3cli"; onError gets the texts to tell the user: a record that could
    // not be written or locked (the same fault once, until a record is written again), and a
    // wait for the lock that has gone on for kLockNotice.
    CServiceHistoryFile(std::string path, std::string program, std::function<void(const std::string&)> onError = {});

    void Append(const CServiceRecord& record) override;
    std::map<std::string, std::string> LastRevisions(const CServiceRecord& unit) override;

    const std::string& Path() const { return m_path; }
    // A file descriptor that becomes readable when a wait for the lock must end at once (j3cli's
    // signal pipe); -1 for none.
    void SetStopFd(int fd) { m_stopFd = fd; }
    void SetLockDeadline(std::chrono::milliseconds deadline) { m_lockDeadline = deadline; }
    // Where the notice of a long wait for the lock goes instead of onError, which then gets only
    // the records that could not be written.
    void SetWaitNotice(std::function<void(const std::string&)> onWait) { m_onWait = std::move(onWait); }

private:
    std::string m_path;
    std::string m_program;
    std::function<void(const std::string&)> m_onError;
    std::function<void(const std::string&)> m_onWait;
    std::string m_lastFault;  // told already, and no record written since
    int m_stopFd = -1;
    std::chrono::milliseconds m_lockDeadline = kLockDeadline;
};

// ~/.local/share/Ulvanter/J3 Utility/history.jsonl (or below $XDG_DATA_HOME); empty without a home.
std::string DefaultServiceHistoryPath();
// The file the settings name, or the default one.
std::string ServiceHistoryPath(const std::string& setting);

// A record as the file keeps it, with what the history adds: the program, its version, the host
// and the user.
QJsonObject ServiceRecordToJson(const CServiceRecord& record, const std::string& program);

struct CServiceHistoryContents {
    std::vector<QJsonObject> records;  // oldest first
    bool tornLastLine = false;         // the last line was cut short (a record being written when a program died)
    int damagedLines = 0;              // other lines that are not a record
    std::string error;                 // the file could not be read (a missing file is an empty history)
};
// The whole history in memory, for a small file (see ScanServiceHistory for one of any size).
CServiceHistoryContents ReadServiceHistory(const std::string& path);

// Which records to show: a unit's serial number, records from a date or time on (ISO 8601,
// "2026-12-18" or "2026-12-18T10:00:00Z"), and a text found anywhere in the record (any case).
struct CServiceHistoryFilter {
    std::string unit;
    std::string since;
    std::string text;
};
// Whether a record is of the same unit as `unit` (see IServiceHistory::LastRevisions).
bool IsSameUnit(const QJsonObject& record, const CServiceRecord& unit);
bool MatchesFilter(const QJsonObject& record, const CServiceHistoryFilter& filter);

// Short texts for a table of records.
std::string RecordUnitText(const QJsonObject& record);    // "J3 12345"
std::string RecordJobText(const QJsonObject& record);     // "load FPGA 2", "config save"
std::string RecordFileText(const QJsonObject& record);    // the file's name without its folder
std::string RecordResultText(const QJsonObject& record);  // "success", "failed 0xE2000022: ..."

// RFC 4180 CSV with a header line. A cell that a spreadsheet would take for a formula (= + - @,
// or a tab or carriage return before one) gets a leading apostrophe, so a file or port name can
// never run as one.
std::string ServiceHistoryCsv(const std::vector<QJsonObject>& records);
// The same a line at a time: the header, then a record's line (each with its CR LF).
std::string ServiceHistoryCsvHeader();
std::string ServiceHistoryCsvRow(const QJsonObject& record);
