/*
 * Orders and searches port names without regard to letter case, and picks the text and icon that
 * report a contact run. FindPortItem returns an index into the list it was given, so the caller
 * must use it with that same list.
 */
#include "frontend/PortSelection.h"

#include <algorithm>
#include <cctype>

#include "frontend/ContactOutcome.h"
#include "platform/MessageBox.h"

namespace {

// The cast matters: std::tolower is undefined for negative values other than EOF, which a plain
// char above 127 can give.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Names equal but for case fall back to byte order, so "COM1" comes before "com1". Digits compare
// as characters: "COM10" sorts before "COM2".
bool LessIgnoringCase(const std::string& a, const std::string& b) {
    const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                   [](char x, char y) { return Lower(x) < Lower(y); });
    const bool greater = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                                      [](char x, char y) { return Lower(x) < Lower(y); });
    return less || (!greater && a < b);
}

bool BeginsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

}  // namespace

std::vector<SerialPortInfo> SortPortList(std::vector<SerialPortInfo> ports) {
    std::stable_sort(ports.begin(), ports.end(),
                     [](const SerialPortInfo& a, const SerialPortInfo& b) { return LessIgnoringCase(a.name, b.name); });
    return ports;
}

// In a sorted list a name equal to the prefix precedes longer ones, so "ttyS1" finds "ttyS1"
// before "ttyS10".
int FindPortItem(const std::vector<SerialPortInfo>& sortedPorts, const std::string& prefix) {
    if (prefix.empty()) return -1;
    for (size_t i = 0; i < sortedPorts.size(); ++i) {
        if (BeginsWithIgnoringCase(sortedPorts[i].name, prefix)) return static_cast<int>(i);
    }
    return -1;
}

std::optional<PortOutcome> GetPortOutcome(CModel& model) {
    if (model.PortOpen.m_value == 0) return std::nullopt;
    // The error icon stands for every status other than the two tested below.
    UINT icon = MB_ICONERROR;
    if (model.FirmwareStatus.m_value == CModelBase::FIRMWARE_BOOT_LOADER) icon = MB_ICONEXCLAMATION;
    if (model.FirmwareStatus.m_value == CModelBase::FIRMWARE_RUNNING) icon = MB_ICONINFORMATION;
    return PortOutcome{GetFirmwareStatusLine(model), icon};
}
