/*
 * Builds service history records for jobs and for contacts with the unit. A CServiceJob takes the
 * unit's context when it is constructed, SetLoad adds the part and file, and Finish or Refuse
 * passes through Append, which reads the context again and writes one record. Contacts take
 * another path: the handler set by AttachServiceHistory builds a record after a contact run and
 * appends it only if the revisions differ from the last ones. Both paths share FillUnitContext,
 * which reads the model without asking the unit.
 */
#include "frontend/ServiceJob.h"

#include <ctime>

#include "frontend/ResultReport.h"
#include "model/Model.h"
#include "platform/Window.h"
#include "serial/StablePortName.h"
#include "serial/TermiosLink.h"
#include "text/Format.h"
#include "text/StringTable.h"

namespace {

// A revision as the record keeps it; empty when not known or being loaded.
std::string RevisionText(WORD revision) {
    // Also covers the 0 that PartRevision returns for an unknown part or a slot outside 0 to 4.
    if (revision == 0 || revision == REVISION_LOADING) return {};
    if (revision == REVISION_NOT_AVAILABLE) return "N/A";
    return FormatRevision(revision);
}

WORD PartRevision(const CModel& model, int kind, int slot) {
    if (kind == CModel::LOADER_MCU) return model.McuRevision.Get();
    if (kind == CModel::LOADER_SVGA) return model.SvgaRevision.Get();
    if (kind == CModel::LOADER_FPGA && slot >= 0 && slot < 5) return model.FpgaRevisions.Get(slot);
    return 0;
}

const char* PartName(int kind) {
    if (kind == CModel::LOADER_MCU) return "MCU";
    if (kind == CModel::LOADER_SVGA) return "SVGA";
    if (kind == CModel::LOADER_FPGA) return "FPGA";
    return "";
}

}  // namespace

std::string UtcTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills the caller's struct rather than a shared one, so threads cannot overwrite
    // each other's time.
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

void FillUnitContext(const CModel& model, CServiceRecord& record) {
    // Until the firmware status is known the model's device value is not used, and the name stays
    // empty; ContactRecord relies on that.
    const bool known = model.FirmwareStatus.Get() != CModelBase::FIRMWARE_UNKNOWN;
    record.device = known ? GetDeviceModelName(model.Device.Get()) : std::string();
    const WORD serial = model.SerialNumber.Get();
    // A WORD cannot be negative, so -1 is free to mean unknown; Append tests for it with < 0.
    record.serialNumber = serial == SERIAL_NUMBER_UNKNOWN ? -1 : serial;
    record.port = model.m_port.IsOpen() ? model.m_port.GetPortName() : model.Port.Get();
    record.portById = GetStablePortName(record.port);
    record.speed = model.m_port.IsOpen() ? model.m_port.GetSpeed() : 0;
    // The record may be filled a second time, and a revision no longer known must not stay from
    // the first.
    record.revisions.clear();
    auto put = [&](const std::string& name, WORD revision) {
        if (std::string text = RevisionText(revision); !text.empty()) record.revisions[name] = text;
    };
    put("MCU", model.McuRevision.Get());
    put("SVGA", model.SvgaRevision.Get());
    for (int slot = 0; slot < 5; ++slot) put(Format("FPGA%d", slot), model.FpgaRevisions.Get(slot));
}

CServiceJob::CServiceJob(CModel& model, std::string job)
    : m_model(model), m_startTick(GetTickCount()), m_portWasOpen(model.m_port.IsOpen()) {
    m_record.job = std::move(job);
    m_record.time = UtcTimeNow();
    // Taken at the start so that Append has a port, speed and serial number to fall back on if the
    // unit is gone by the end.
    FillUnitContext(model, m_record);
}

CServiceJob::~CServiceJob() = default;

void CServiceJob::SetLoad(int kind, int slot, const std::string& file) {
    m_kind = kind;
    m_record.part = PartName(kind);
    // Only FPGA loads have a slot; -1 marks the other parts.
    m_record.slot = kind == CModel::LOADER_FPGA ? slot : -1;
    m_record.file = file;
    m_record.fileRevision = RevisionText(GetRevision(file));
    // Reads what the model holds at this moment, so SetLoad must be called before the load changes
    // the part's revision.
    m_record.revisionBefore = RevisionText(PartRevision(m_model, kind, slot));
}

// A cancel stays a cancel even if the port has closed, and a job begun without an open port is
// never turned into a port loss.
void CServiceJob::Finish(const CResult& jobResult) {
    CResult result = jobResult;
    // A failure that the port's loss caused is told as that loss, whatever step met it.
    if (result.IsFailure() && !result.IsCancel() && m_portWasOpen && !m_model.m_port.IsOpen() &&
        m_model.GetPortGoneError() != 0)
        result = m_model.GetPortLoss();
    std::string end = ResultEnd(result);
    std::string text = ResultText(result);
    // Only the end word and the text change; the code remains the result's own. A time-out is then
    // recorded as "partly written", with a text that begins "timed out". On a success the flag has
    // no effect.
    if (m_partlyWritten && result.IsFailure()) {
        end = "partly written";
        text += "; " + LoadString(IDS_RESTORE_PARTLY_WRITTEN);
    }
    Append(end, ResultCodeText(result), text);
}

void CServiceJob::Refuse(const std::string& reason) { Append("refused", {}, reason); }

void CServiceJob::Append(const std::string& end, const std::string& code, const std::string& text) {
    if (m_finished) return;
    // Set before the history is looked at, so the job counts as finished even when nothing is
    // recorded.
    m_finished = true;
    IServiceHistory* history = m_model.m_pServiceHistory;
    if (history == nullptr) return;
    // The unit as it is now, but the port and speed the job ran on when the port has gone since.
    const std::string port = m_record.port, byId = m_record.portById;
    const DWORD speed = m_record.speed;
    const int serial = m_record.serialNumber;
    // Overwrites device, serial number, port, speed and revisions, which is why the earlier values
    // are copied out above. Job, time, part and file are left as they were.
    FillUnitContext(m_model, m_record);
    // A unit lost, or in the contact run that ends a load, has no number now: it is still the
    // unit the job began with.
    if (m_record.serialNumber < 0) m_record.serialNumber = serial;
    if (!m_model.m_port.IsOpen()) {
        m_record.port = port;
        m_record.portById = byId;
        m_record.speed = speed;
    }
    // The part is empty unless SetLoad named a known one, so other jobs get no revision after. The
    // slot of -1 does no harm for MCU and SVGA, which ignore it.
    if (!m_record.part.empty()) m_record.revisionAfter = RevisionText(PartRevision(m_model, m_kind, m_record.slot));
    m_record.end = end;
    m_record.code = code;
    m_record.text = text;
    // The unsigned difference stays right when the tick counter wraps around; 12500 ticks become
    // 12.5 seconds.
    m_record.durationSeconds = static_cast<DWORD>(GetTickCount() - m_startTick) / 1000.0;
    history->Append(m_record);
}

std::optional<CServiceRecord> ContactRecord(const CModel& model) {
    if (model.m_pServiceHistory == nullptr || model.FirmwareStatus.Get() == CModelBase::FIRMWARE_UNKNOWN)
        return std::nullopt;
    if (model.m_pContactMachine == nullptr || model.m_pContactMachine->GetResult().IsFailure()) return std::nullopt;
    CServiceRecord record;
    record.job = "contact";
    record.time = UtcTimeNow();
    record.end = "success";
    FillUnitContext(model, record);
    if (record.device.empty()) return std::nullopt;
    return record;
}

void AppendContactIfChanged(CModel& model, const CServiceRecord& record,
                            const std::map<std::string, std::string>& lastRevisions) {
    // The whole maps are compared, so a revision that appears or vanishes counts as a change, just
    // as a new value does.
    if (model.m_pServiceHistory != nullptr && lastRevisions != record.revisions)
        model.m_pServiceHistory->Append(record);
}

void RecordContactIfChanged(CModel& model) {
    // ContactRecord returns nothing when there is no history, so the pointer used in the next
    // statement is not null.
    if (const std::optional<CServiceRecord> record = ContactRecord(model))
        AppendContactIfChanged(model, *record, model.m_pServiceHistory->LastRevisions(*record));
}

void AttachServiceHistory(CModel& model, IServiceHistory* history) {
    model.m_pServiceHistory = history;
    if (history == nullptr) {
        model.SetContactFinishedHandler(nullptr);
        return;
    }
    // The handler refers to the model by reference, so the model must still exist whenever it
    // runs.
    model.SetContactFinishedHandler([&model] { RecordContactIfChanged(model); });
}
