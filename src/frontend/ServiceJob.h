#pragma once
#include <map>
#include <optional>
#include <string>

#include "model/ServiceHistory.h"
#include "platform/Result.h"

class CModel;

// One job done to the unit, for the service history: begun when the job starts (the time, the
// port, the unit and, for a load, the part's revision before), appended once when it ends. Without
// a history in the model it records nothing.
class CServiceJob {
public:
    CServiceJob(CModel& model, std::string job);
    ~CServiceJob();
    CServiceJob(const CServiceJob&) = delete;
    CServiceJob& operator=(const CServiceJob&) = delete;

    CServiceRecord& Record() { return m_record; }
    // A load: the part (CModel::LOADER_*), its slot and the file, with the revisions of both.
    void SetLoad(int kind, int slot, const std::string& file);
    // A restore that ended part-way: the unit holds some of the file and some of what it had.
    void SetPartlyWritten() { m_partlyWritten = true; }
    // Appends the record with the end that the result's kind says, or "partly written"; a
    // failure while the port went away is the unit lost. Only the first call counts.
    void Finish(const CResult& result);
    // Appends the record of a job refused before anything went to the unit (a damaged file, a
    // file gone): "refused", with the reason. Only the first of Finish and Refuse counts.
    void Refuse(const std::string& reason);
    bool IsFinished() const { return m_finished; }

private:
    void Append(const std::string& end, const std::string& code, const std::string& text);

    CModel& m_model;
    CServiceRecord m_record;
    DWORD m_startTick = 0;  // the loop's clock, so a job in virtual time lasts as long as it ran there
    int m_kind = 0;
    bool m_portWasOpen = false;
    bool m_finished = false;
    bool m_partlyWritten = false;
};

// What the unit runs, into the record: its identity, the port and its speed, the revisions.
void FillUnitContext(const CModel& model, CServiceRecord& record);
// The time now as UTC ISO 8601 ("2026-12-19T08:15:02Z").
std::string UtcTimeNow();
// For the end of a contact run: a record when the unit answered and its identity or a revision
// differs from the newest record of that unit.
void RecordContactIfChanged(CModel& model);
// The same in two steps, for a program that looks the unit's newest record up on another thread:
// the record of the contact that just ended (none when the unit did not answer or there is no
// history), and, once the revisions of that unit's newest record are known, its append to the
// model's history when they differ.
std::optional<CServiceRecord> ContactRecord(const CModel& model);
void AppendContactIfChanged(CModel& model, const CServiceRecord& record,
                            const std::map<std::string, std::string>& lastRevisions);
// Makes the model keep `history` (null: none) and record the contacts that change something.
void AttachServiceHistory(CModel& model, IServiceHistory* history);
