/*
 * Orders and searches the port list, and turns the model's state into what the Port page says
 * about a port. Sorting goes by CompareNatural with a tie-break, while the lookups compare names
 * character by character without regard to letter case. The functions at the end judge the model
 * as it stands: an open port yields a box, a finished contact run that could not open its port
 * yields an explanation, and a port change is news only for the chosen port while the model is
 * idle.
 */
#include "frontend/PortSelection.h"

#include <algorithm>
#include <cctype>

#include "frontend/ContactOutcome.h"
#include "platform/MessageBox.h"
#include "serial/OpenError.h"
#include "text/StringTable.h"

namespace {

// std::tolower is undefined for negative values other than EOF, which a plain char above 127 can
// be; hence the cast to unsigned char.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Letter case ignored, and a run of digits compared as a number: ttyUSB2 before ttyUSB10.
// -1, 0 or 1.
int CompareNatural(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && IsDigit(a[ei])) ++ei;
            while (ej < b.size() && IsDigit(b[ej])) ++ej;
            // Leading zeros do not make a number larger.
            size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            // With leading zeros skipped, the longer run is the larger number: "10" beats "2" by
            // two digits to one. Nothing is converted to an integer, so a run of any length cannot
            // overflow.
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            // Runs of equal length have the same order as text and as numbers.
            if (const int c = a.compare(si, ei - si, b, sj, ej - sj); c != 0) return c < 0 ? -1 : 1;
            // Both positions jump past the whole run, zeros included, so "ttyS01" and "ttyS1"
            // still compare as equal here.
            i = ei;
            j = ej;
            continue;
        }
        const char x = Lower(a[i]), y = Lower(b[j]);
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // One name ran out first: the one with characters left sorts after it.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool LessNatural(const std::string& a, const std::string& b) {
    // Names that compare as equal but differ in bytes still need a fixed order: "ttyS01" comes
    // before "ttyS1" because '0' is less than '1'.
    const int c = CompareNatural(a, b);
    return c < 0 || (c == 0 && a < b);
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool BeginsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

}  // namespace

std::vector<SerialPortInfo> SortPortList(std::vector<SerialPortInfo> ports) {
    std::stable_sort(ports.begin(), ports.end(),
                     [](const SerialPortInfo& a, const SerialPortInfo& b) { return LessNatural(a.name, b.name); });
    return ports;
}

int FindPortByName(const std::vector<SerialPortInfo>& ports, const std::string& name) {
    for (size_t i = 0; i < ports.size(); ++i) {
        if (EqualsIgnoringCase(ports[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

int FindPortItem(const std::vector<SerialPortInfo>& sortedPorts, const std::string& prefix) {
    if (prefix.empty()) return -1;
    if (const int exact = FindPortByName(sortedPorts, prefix); exact >= 0) return exact;
    // The list is sorted, so the first match is the lowest: "/dev/ttyUSB" finds ttyUSB2 before
    // ttyUSB10. With "/dev/ttyUSB1" the name "/dev/ttyUSB10" is passed over, as a digit follows
    // the prefix.
    for (size_t i = 0; i < sortedPorts.size(); ++i) {
        const std::string& name = sortedPorts[i].name;
        if (!BeginsWithIgnoringCase(name, prefix)) continue;
        // A stored ttyUSB1 that went away is not ttyUSB10.
        if (IsDigit(prefix.back()) && name.size() > prefix.size() && IsDigit(name[prefix.size()])) continue;
        return static_cast<int>(i);
    }
    return -1;
}

std::string GetPortItemText(const SerialPortInfo& port, const std::string& stableName) {
    std::string text = port.name;
    if (!port.description.empty()) text += " \u2014 " + port.description;
    if (!stableName.empty()) {
        const size_t slash = stableName.rfind('/');
        // Only the part after the last slash is shown; a name without a slash is shown whole.
        const std::string id = slash == std::string::npos ? stableName : stableName.substr(slash + 1);
        text += " (by-id: " + id + ")";
    }
    return text;
}

std::optional<PortOutcome> GetPortOutcome(CModel& model) {
    if (model.PortOpen.Get() == 0) return std::nullopt;
    // The error icon stands for every status other than the two tested below.
    UINT icon = MB_ICONERROR;
    std::string text = GetFirmwareStatusLine(model);
    if (model.FirmwareStatus.Get() == CModelBase::FIRMWARE_BOOT_LOADER) {
        icon = MB_ICONEXCLAMATION;
        // The unit can do nothing but take a firmware load: say how to give it one.
        text += "\n\n" + LoadString(IDS_BOOT_LOADER_NEXT_STEP);
    }
    if (model.FirmwareStatus.Get() == CModelBase::FIRMWARE_RUNNING) icon = MB_ICONINFORMATION;
    return PortOutcome{text, icon};
}

std::optional<std::string> GetOpenFailureText(const CModel& model, const std::string& port) {
    // A run still under way has no final result to explain, so it gives none, just like a model
    // without a contact machine.
    const IContactStateMachine* contact = model.m_pContactMachine.get();
    if (contact == nullptr || !contact->IsFinished()) return std::nullopt;
    const ContactReport report = JudgeContact(model, true);
    const CResult& failure = report.result;
    // Only the open's own failure names the port; a missing name is asked for instead.
    if (report.outcome != ContactOutcome::OpenFailed || port.empty() || failure.subject != port) return std::nullopt;
    // Only these two kinds have their code explained as an open error; any other kind gives no
    // text.
    if (failure.kind != ResultKind::System && failure.kind != ResultKind::Program) return std::nullopt;
    return DescribeOpenError(failure.code, port);
}

bool IsStatusLineNews(const PortChange& change, const CModel& model) {
    // The names must match exactly here, letter case included, unlike in FindPortByName.
    return change.appeared && !change.port.empty() && change.port == model.Port.Get() && model.IsIdle();
}
