/*
 * Saves a unit's configuration memory to a file and restores it from one. Both directions follow
 * the same path: cheap checks of the arguments and files first, then Contact() and the test for
 * running firmware, then a state machine that the session runs to its end. A CServiceJob records
 * the attempt, and a TaskEnd judged from the result picks the status line. A restore also compares
 * the serial number in the file with the unit's before it starts the machine, so that order must
 * stay.
 */
#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "cli/FileArgument.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "files/ConfigurationFile.h"
#include "frontend/ConfigReadFailure.h"
#include "frontend/FileCheck.h"
#include "frontend/ResultReport.h"
#include "frontend/ServiceJob.h"
#include "frontend/TaskEnd.h"
#include "frontend/UnitSerial.h"
#include "machines/ConfigRestoreStateMachine.h"
#include "machines/ConfigSaveStateMachine.h"
#include "text/ErrorText.h"
#include "text/StringTable.h"

namespace {

// The configuration memory is read and written by the firmware: a unit in its boot loader has
// nothing to offer.
bool RequireFirmware(CCliSession& session) {
    CModel& model = session.Model();
    // Both callers ask this only after Contact() has succeeded, and both turn a false into
    // kExitFailed, as the message is already printed here.
    if (model.FirmwareStatus.Get() == CModelBase::FIRMWARE_RUNNING) return true;
    CliError(
        "j3cli %s: the %s on %s is not running its firmware, so its configuration cannot be reached; "
        "load its MCU firmware first\n",
        session.Name().c_str(), model.GetDeviceName().c_str(), session.PortName().c_str());
    return false;
}

// The read's result and the file's are kept apart: read tells whether the unit delivered its
// memory, saved how the whole save ended. The job and the status are based on saved, while a
// failed read is reported first and decides the exit code.
int RunSave(const std::vector<std::string>& args) {
    CCliSession session("config save", args);
    if (auto code = session.Prepare()) return *code;
    const std::optional<std::string> out = session.Options().Value("--out");
    if (!out || out->empty()) {
        CliError("j3cli config save: give the file to write with --out FILE\n");
        return kExitUsage;
    }
    // The target is tested before the unit is contacted, so a path that cannot be written is
    // refused without first reading the whole memory.
    if (const std::string reason = CheckWritableTarget(*out); !reason.empty()) {
        CliError("j3cli config save: the configuration cannot be written to %s: %s\n", out->c_str(), reason.c_str());
        return kExitFailed;
    }
    if (const int code = session.Contact(); code != kExitOk) return code;
    if (!RequireFirmware(session)) return kExitFailed;
    CModel& model = session.Model();
    // The time is taken before the read begins and handed to the writer afterwards, so it does not
    // depend on how long the transfer takes.
    const ConfigSaveTime saveTime = GetConfigSaveTimeNow();
    session.Frame().ResetTask();
    session.Frame().Progress().ForBytes();
    IConfigSaveStateMachine* machine = model.CreateConfigSaveMachine();
    CServiceJob job(model, "config save");
    job.Record().file = *out;
    // The null test must come first, as Start() is called through the same pointer.
    if (machine == nullptr || !machine->Start()) {
        CliError("j3cli config save: the read could not be started on %s\n", session.PortName().c_str());
        return kExitFailed;
    }
    const CResult read = session.RunTask(*machine);
    // This is called after a failed read too: it is given read along with the machine, and its
    // result is what ends the job. The file's hash goes straight into the job's record, so this
    // has to come before Finish().
    const CResult saved = WriteSavedConfiguration(model, *out, saveTime, *machine, read, &job.Record().fileSha256);
    job.Finish(saved);
    const TaskEnd end = JudgeConfigSaveEnd(saved);
    // A failed read's reason follows on a line of its own.
    session.ShowStatus(Failed(read) ? LoadString(end.statusId) : ConfigSaveEndStatus(end, *out));
    if (Failed(read)) return session.ReportTaskFailure("reading the configuration memory", read);
    // Only a save whose read succeeded gets here, so what is left to report is the file that was
    // not written.
    if (end.kind != TaskEndKind::Succeeded) {
        CliError("j3cli config save: the configuration was not written to %s\n", out->c_str());
        return kExitFailed;
    }
    if (const std::string summary = session.Frame().Progress().Summary(); !summary.empty())
        CliStatus("Configuration save: " + summary);
    if (IsJsonStream())
        EmitResult(true, CJsonObject().Add("file", *out).Add("bytes", unsigned{kConfigMemorySize}));
    else
        std::printf("Saved the %u-byte configuration of the %s on %s to %s\n", kConfigMemorySize,
                    model.GetDeviceName().c_str(), session.PortName().c_str(), out->c_str());
    return kExitOk;
}

// Nothing is written to the unit until Start(), and each check before it can still end the
// command. The file is judged twice, once on its own and once with the unit known, and a refusal
// of the file at either point is recorded as a job of its own.
int RunRestore(const std::vector<std::string>& args) {
    CCliSession session("config restore", args);
    // The file is the one argument that is not an option.
    const std::vector<std::string>& operands = session.Options().Operands();
    // Operands are counted only when the options parsed; otherwise control goes on to Prepare()
    // without a message from here.
    if (session.Options().Ok() && operands.size() > 1) {
        CliError("j3cli config restore: give one file, not \"%s\" and \"%s\"\n", operands[0].c_str(),
                 operands[1].c_str());
        return kExitUsage;
    }
    if (auto code = session.Prepare()) return *code;
    // A missing operand and an empty one both become an empty string, so the single test below
    // covers the two.
    const std::string file = operands.empty() ? std::string() : operands[0];
    if (file.empty()) {
        CliError("j3cli config restore: give the configuration file to write into the unit\n");
        return kExitUsage;
    }
    // The file is checked whole before the port is opened; it is read again for the restore
    // itself, once the unit's serial number is known.
    // A file refused before anything went to the unit is recorded as what was tried.
    const auto recordRefused = [&](const std::string& reason) {
        // The job lives only for this call. The one for the restore itself is made further down,
        // after the last refusal, so one attempt is not recorded both as refused and as run.
        CServiceJob job(session.Model(), "config restore");
        job.Record().file = file;
        job.Refuse(reason);
    };
    std::string reason;
    if (auto refused = RefuseUnusableFile("config restore", file, "configuration file", &reason)) {
        recordRefused(reason);
        return *refused;
    }
    if (const FileCheck check = CheckFile(file, FileCheck::Kind::Configuration); !check.Passed()) {
        CliError("j3cli config restore: %s was not restored: %s\n", file.c_str(), check.reason.c_str());
        recordRefused(check.reason);
        return kExitFailed;
    }
    if (const int code = session.Contact(); code != kExitOk) return code;
    if (!RequireFirmware(session)) return kExitFailed;
    CModel& model = session.Model();
    session.Frame().ResetTask();
    session.Frame().Progress().ForBytes();
    // The machine is created before the file is read because the reader's sink is built on it, but
    // it is started only after the file and its serial number have been accepted.
    IConfigRestoreStateMachine* machine = model.CreateConfigRestoreMachine();
    if (machine == nullptr) {
        CliError("j3cli config restore: the restore could not be prepared on %s\n", session.PortName().c_str());
        return kExitFailed;
    }
    // The whole file is read and checked before the unit is touched.
    CConfigurationFileReader reader(model, RestoreSink(machine));
    // An earlier pass of CheckFile does not make this test needless: the file is opened anew and
    // may have changed or gone while the unit was being contacted.
    if (const DWORD read = reader.ReadConfigurationFile(file); Failed(read)) {
        const ConfigReadFailure failure = DescribeConfigReadFailure(reader, read, file);
        // The content's fault in its own words, with the code support looks up; the file's as it failed.
        const std::string why = reader.GetFormatFailure().empty()
                                    ? ResultLine(failure.result)
                                    : failure.text + " (" + ResultCodeText(failure.result) + ")";
        CliError("j3cli config restore: %s was not restored: %s\n", file.c_str(), why.c_str());
        recordRefused(why);
        return kExitFailed;
    }
    // Both serial numbers are needed here, the unit's from the model and the file's from the
    // reader, so this cannot move ahead of the contact or the read. With --force the mismatch is
    // passed over and the restore goes on.
    if (IsOtherUnitsFile(model.SerialNumber.Get(), reader.GetFileSerialNumber()) && !session.Options().Has("--force")) {
        const std::string why = "saved from unit " + FormatUnitSerial(reader.GetFileSerialNumber()) +
                                ", not from the " + model.GetDeviceName() + " on " + session.PortName() + " (unit " +
                                FormatUnitSerial(model.SerialNumber.Get()) + ")";
        CliError("j3cli config restore: %s was %s; nothing was written; give --force to write it all the same\n",
                 file.c_str(), why.c_str());
        // This does not go through recordRefused, because the file's serial number is known by now
        // and belongs in the record.
        CServiceJob refused(model, "config restore");
        refused.Record().file = file;
        refused.Record().fileSerialNumber = reader.GetFileSerialNumber();
        refused.Refuse(why);
        return kExitFailed;
    }
    CServiceJob job(model, "config restore");
    job.Record().file = file;
    job.Record().fileSha256 = reader.GetFileSha256();
    // SERIAL_NUMBER_UNKNOWN is a marker and not a number, so it is kept out of the record.
    if (reader.GetFileSerialNumber() != SERIAL_NUMBER_UNKNOWN)
        job.Record().fileSerialNumber = reader.GetFileSerialNumber();
    if (!machine->Start()) {
        CliError("j3cli config restore: the restore could not be started on %s\n", session.PortName().c_str());
        return kExitFailed;
    }
    const CResult result = session.RunTask(*machine);
    // A restore that fails may already have changed part of the memory, so the end is judged from
    // the model as well as from the result. The mark is set while the job is still open, before
    // Finish().
    const TaskEnd end = JudgeConfigRestoreEnd(result, IsConfigurationPartlyWritten(model));
    if (end.partlyWritten) job.SetPartlyWritten();
    job.Finish(result);
    // The reason follows on a line of its own.
    session.ShowStatus(LoadString(end.statusId));
    if (Failed(result)) {
        // The exit code is held back so that the warning about a partly written memory can follow
        // the reason; the warning does not alter the code.
        const int code = session.ReportTaskFailure("writing the configuration memory", result);
        if (end.partlyWritten) {
            CliError("j3cli config restore: %s\n", LoadString(IDS_RESTORE_PARTLY_WRITTEN).c_str());
            NoteRunEnd("partly written");
        }
        return code;
    }
    if (const std::string summary = session.Frame().Progress().Summary(); !summary.empty())
        CliStatus("Configuration restore: " + summary);
    if (IsJsonStream())
        EmitResult(true, CJsonObject().Add("file", file).Add("bytes", unsigned{kConfigMemorySize}));
    else
        std::printf("Restored %s into the %s on %s\n", file.c_str(), model.GetDeviceName().c_str(),
                    session.PortName().c_str());
    return kExitOk;
}

}  // namespace

// The first word picks the action and is dropped before the rest is passed on: "save --out a.cfg"
// reaches RunSave as "--out a.cfg". An empty list fails both tests and ends in the usage message.
int RunConfigCommand(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "save") return RunSave({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "restore") return RunRestore({args.begin() + 1, args.end()});
    CliError("j3cli config: give \"save --out FILE\" or \"restore FILE\"\n");
    return kExitUsage;
}
