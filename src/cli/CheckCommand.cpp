/*
 * Checks the named firmware and configuration files and reports on each, as one JSON object per
 * line or as one sentence. RunCheckCommand hands each operand to CheckFile and passes the
 * FileCheck it gets back to one of the two printers; no session with a unit is opened. A refused
 * file does not stop the run: the files after it are still checked, and the exit code keeps the
 * refusal.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "frontend/FileCheck.h"
#include "model/Model.h"

namespace {

// The value is padded to eight upper-case digits, so 0x1f00 becomes "0x00001F00": ten characters
// and the terminator, which fit in the 16 bytes.
std::string Hex32(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

bool IsHex(FileCheck::Kind kind) { return kind == FileCheck::Kind::Mcu || kind == FileCheck::Kind::Svga; }

void PrintJson(const FileCheck& c) {
    CJsonObject o;
    o.Add("file", c.path).Add("kind", KindKey(c.kind));
    if (c.kind == FileCheck::Kind::Fpga) o.Add("slot", c.slot);
    if (c.kind != FileCheck::Kind::Configuration && c.kind != FileCheck::Kind::Unknown)
        o.Add("revision", FormatRevision(c.revision));
    o.Add("size", QJsonValue(static_cast<qint64>(c.size)));
    // The details below are added only for a file that passed, so a reader of the JSON must expect
    // these keys to be absent after a refusal.
    if (c.Passed() && IsHex(c.kind))
        o.Add("window", std::vector<std::string>{Hex32(c.low), Hex32(c.high)}).Add("usedEnd", Hex32(c.usedEnd));
    if (c.Passed() && c.kind == FileCheck::Kind::Mcu)
        o.Add("reconciliation", Hex32(c.reconciliation)).Add("reconciliationGiven", c.reconciliationGiven);
    if (c.Passed() && c.kind == FileCheck::Kind::Configuration)
        o.Add("crc", "ok").Add("serialNumber", JsonSerialNumber(c.serialNumber));
    if (c.line != 0) o.Add("line", QJsonValue(static_cast<qint64>(c.line)));
    o.Add("passed", c.Passed());
    if (!c.Passed()) o.Add("code", Hex32(c.code)).Add("reason", c.reason);
    std::printf("%s\n", o.Text().c_str());
}

void PrintText(const FileCheck& c) {
    // Returning here lets the rest use the check's fields without the Passed() tests that
    // PrintJson repeats.
    if (!c.Passed()) {
        std::printf("%s: refused: %s\n", c.path.c_str(), c.reason.c_str());
        return;
    }
    std::string text = c.path + ": " + KindName(c.kind);
    if (c.kind == FileCheck::Kind::Fpga) text += " for slot " + std::to_string(c.slot);
    if (c.kind != FileCheck::Kind::Configuration) text += ", revision " + FormatRevision(c.revision);
    text += ", " + std::to_string(c.size) + " bytes";
    if (IsHex(c.kind)) text += ", window " + Hex32(c.low) + " to " + Hex32(c.high) + ", used up to " + Hex32(c.usedEnd);
    if (c.kind == FileCheck::Kind::Mcu)
        text += std::string(", reconciliation word ") + Hex32(c.reconciliation) +
                (c.reconciliationGiven ? " (in the file)" : " (computed)");
    if (c.kind == FileCheck::Kind::Configuration) {
        text += ", CRC-32 correct";
        if (c.serialNumber != SERIAL_NUMBER_UNKNOWN)
            text += ", saved from serial number " + std::to_string(c.serialNumber);
    }
    std::printf("%s: passed\n", text.c_str());
}

}  // namespace

int RunCheckCommand(const std::vector<std::string>& args) {
    const CArguments options("check", args);
    if (!options.Ok()) {
        CliError("j3cli check: %s\n", options.Error().c_str());
        return kExitUsage;
    }
    const bool json = options.Has("--json");
    const std::vector<std::string>& files = options.Operands();
    if (files.empty()) {
        CliError("j3cli check: give the firmware or configuration files to check\n");
        return kExitUsage;
    }
    int code = kExitOk;
    for (const std::string& file : files) {
        const FileCheck check = CheckFile(file);
        json ? PrintJson(check) : PrintText(check);
        // The code is only ever raised, never set back: a refused file followed by one that passes
        // still ends in kExitFailed.
        if (!check.Passed()) code = kExitFailed;
    }
    return code;
}
