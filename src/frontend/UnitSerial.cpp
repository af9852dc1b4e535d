#include "frontend/UnitSerial.h"

#include "frontend/ServiceJob.h"
#include "model/Model.h"
#include "text/Format.h"
#include "text/StringTable.h"

std::optional<WORD> ParseUnitSerial(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    if (text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value >= SERIAL_NUMBER_UNKNOWN) return std::nullopt;
    return static_cast<WORD>(value);
}

std::string FormatUnitSerial(WORD serial) { return Format("%05u", unsigned{serial}); }

std::string DescribeBadUnitSerial(std::string_view text) {
    return Format(IDS_BAD_UNIT_SERIAL, std::string(text), unsigned{SERIAL_NUMBER_UNKNOWN - 1});
}

UnitSerialRow GetUnitSerialRow(const CModel& model) {
    if (model.PortOpen.Get() == 0 || model.FirmwareStatus.Get() == CModelBase::FIRMWARE_UNKNOWN ||
        !model.IsExpectedDevice())
        return UnitSerialRow::Hidden;
    return model.SerialNumber.Get() == SERIAL_NUMBER_UNKNOWN ? UnitSerialRow::Ask : UnitSerialRow::Known;
}

BOOL EnterUnitSerial(CModel& model, WORD serial) {
    if (!model.GiveUnitSerial(serial)) return FALSE;
    RecordContactIfChanged(model);
    return TRUE;
}

bool IsOtherUnitsFile(WORD unitSerial, WORD fileSerial) {
    return unitSerial != SERIAL_NUMBER_UNKNOWN && fileSerial != SERIAL_NUMBER_UNKNOWN && unitSerial != fileSerial;
}

std::string FormatOtherUnitQuestion(WORD fileSerial, WORD unitSerial) {
    return Format(IDS_OTHER_UNIT_QUESTION, unsigned{fileSerial}, unsigned{unitSerial});
}
