/*
 * Checks the files named on the command line and prints a result for each, as JSON or as text. All
 * arguments are gone through first, so an unknown option or an empty list ends the command before
 * a file is checked. CheckFile does the checking, and the two print functions choose the fields to
 * show by the file's kind and by whether it passed. A refused file does not stop the run, but it
 * decides the exit code.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/FileCheck.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "model/Model.h"

namespace {

// "0x", eight digits and the terminating zero take 11 of the 16 bytes; 10 gives "0x0000000A".
std::string Hex32(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

bool IsHex(FileCheck::Kind kind) { return kind == FileCheck::Kind::Mcu || kind == FileCheck::Kind::Svga; }

// Fields that do not apply are left out, so a reader of the JSON must test for them. A refused
// file has no window, reconciliation or CRC fields but gains code and reason.
void PrintJson(const FileCheck& c) {
    std::string line = "{\"file\":" + JsonString(c.path) + ",\"kind\":\"" + KindKey(c.kind) + "\"";
    if (c.kind == FileCheck::Kind::Fpga) line += ",\"slot\":" + std::to_string(c.slot);
    if (c.kind != FileCheck::Kind::Configuration && c.kind != FileCheck::Kind::Unknown)
        line += ",\"revision\":" + JsonString(FormatRevision(c.revision));
    line += ",\"size\":" + std::to_string(c.size);
    if (c.Passed() && IsHex(c.kind))
        line += ",\"window\":[" + JsonString(Hex32(c.low)) + "," + JsonString(Hex32(c.high)) +
                "],\"usedEnd\":" + JsonString(Hex32(c.usedEnd));
    if (c.Passed() && c.kind == FileCheck::Kind::Mcu)
        line += ",\"reconciliation\":" + JsonString(Hex32(c.reconciliation)) +
                ",\"reconciliationGiven\":" + (c.reconciliationGiven ? "true" : "false");
    if (c.Passed() && c.kind == FileCheck::Kind::Configuration) {
        line += ",\"crc\":\"ok\",\"serialNumber\":";
        // SERIAL_NUMBER_UNKNOWN is a marker value; printed as digits it would pass for a real
        // serial number, so it becomes null.
        line += c.serialNumber == SERIAL_NUMBER_UNKNOWN ? "null" : std::to_string(c.serialNumber);
    }
    if (c.line != 0) line += ",\"line\":" + std::to_string(c.line);
    line += ",\"passed\":" + std::string(c.Passed() ? "true" : "false");
    if (!c.Passed()) line += ",\"code\":" + JsonString(Hex32(c.code)) + ",\"reason\":" + JsonString(c.reason);
    std::printf("%s}\n", line.c_str());
}

void PrintText(const FileCheck& c) {
    // After this return the file has passed, so the fields below are used by kind alone, without
    // asking Passed() again as PrintJson does.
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
    bool json = false, optionsEnded = false;
    std::vector<std::string> files;
    for (const std::string& a : args) {
        // After the first "--" every argument is a file, so "-- --json" checks a file named
        // "--json". A lone "-" is also taken as a file name, because an option needs more than one
        // character.
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && a == "--json") {
            json = true;
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            CliError("j3cli check: unknown option \"%s\"\n", a.c_str());
            return kExitUsage;
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) {
        CliError("j3cli check: give the firmware or configuration files to check\n");
        return kExitUsage;
    }
    int code = kExitOk;
    for (const std::string& file : files) {
        const FileCheck check = CheckFile(file);
        json ? PrintJson(check) : PrintText(check);
        // The code is never set back to kExitOk, so a good file after a refused one does not hide
        // the failure.
        if (!check.Passed()) code = kExitFailed;
    }
    return code;
}
