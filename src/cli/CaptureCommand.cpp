/*
 * Captures the unit's screen and writes it to a bitmap file. The checks that need no unit come
 * first (options, then the target), followed by contact, the firmware's state and the capture
 * itself. Once the machine has run, each way out passes its result to the service job before
 * returning, and nothing is written until the picture is known to be complete.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "files/FileAccess.h"
#include "frontend/FileCheck.h"
#include "frontend/ImagePage.h"
#include "frontend/ResultReport.h"
#include "frontend/ServiceJob.h"
#include "machines/CaptureImageStateMachine.h"
#include "platform/LastError.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

int RunCaptureCommand(const std::vector<std::string>& args) {
    CCliSession session("capture", args);
    // A code from Prepare ends the run at once; an empty result lets it go on.
    if (auto code = session.Prepare()) return *code;
    const std::optional<std::string> out = session.Options().Value("--out");
    // "--out=" counts as given but holds an empty name, so both cases are tested.
    if (!out || out->empty()) {
        CliError("j3cli capture: give the bitmap file to write with --out FILE.bmp\n");
        return kExitUsage;
    }
    // A capture takes half a minute at 38400 bit/s: a target that cannot be written is told now.
    if (const std::string reason = CheckWritableTarget(*out); !reason.empty()) {
        CliError("j3cli capture: the picture cannot be written to %s: %s\n", out->c_str(), reason.c_str());
        return kExitFailed;
    }
    if (const int code = session.Contact(); code != kExitOk) return code;
    CModel& model = session.Model();
    if (model.FirmwareStatus.Get() != CModelBase::FIRMWARE_RUNNING) {
        CliError(
            "j3cli capture: the %s on %s is not running its firmware, so it cannot show a screen; "
            "load its MCU firmware first\n",
            model.GetDeviceName().c_str(), session.PortName().c_str());
        return kExitFailed;
    }
    session.Frame().ResetTask();
    session.Frame().Progress().ForBytes();
    ICaptureImageStateMachine* machine = model.CreateCaptureImageMachine();
    CServiceJob job(model, "capture");
    // Set before the start, so that the record names the target whether the capture succeeds or
    // fails.
    job.Record().file = *out;
    // The null test must stay first, as it guards the call to Start; both cases give the same
    // message.
    if (machine == nullptr || !machine->Start()) {
        CliError("j3cli capture: the capture could not be started on %s\n", session.PortName().c_str());
        return kExitFailed;
    }
    const CResult result = session.RunTask(*machine);
    if (Failed(result)) {
        job.Finish(result);
        return session.ReportTaskFailure("the screen capture", result);
    }
    const BitmapFile image = model.CapturedImage.Get();
    // No picture and a partial one finish the job with the same result code; only the message
    // tells them apart. The pointer is tested before the image is looked into.
    if (!image || image->empty()) {
        job.Finish(CResult::Program(J3_E_BITMAP_INCOMPLETE));
        CliError("j3cli capture: the %s on %s sent no picture\n", model.GetDeviceName().c_str(),
                 session.PortName().c_str());
        return kExitFailed;
    }
    // A half picture is never written as if it were the screen.
    if (!IsCapturedImageComplete(model)) {
        job.Finish(CResult::Program(J3_E_BITMAP_INCOMPLETE));
        CliError("j3cli capture: the picture from the %s on %s is incomplete (%u of %zu bytes); nothing was written\n",
                 model.GetDeviceName().c_str(), session.PortName().c_str(), model.m_capturedImageBytes, image->size());
        return kExitFailed;
    }
    const std::vector<std::uint8_t> bytes = BitmapFileForSaving(*image);
    // The target is only replaced once the whole picture is on the disk.
    CFileWrite2 file;
    // The chain stops at the first step that fails, so the failure read below belongs to that
    // step. Close is part of it: a picture counts as written only when closing has succeeded too.
    if (!file.Create(*out, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr) ||
        !file.Write(bytes.data(), static_cast<DWORD>(bytes.size())) || !file.Close()) {
        job.Finish(file.GetLastFailure());
        CliError("j3cli capture: the picture was not written to %s: %s\n", out->c_str(),
                 ResultText(file.GetLastFailure()).c_str());
        return kExitFailed;
    }
    // Filled in after the file is closed and before the job is finished, so only a picture that
    // was written has its hash in the record.
    job.Record().fileSha256 = file.GetWrittenSha256();
    job.Finish(CResult::Ok());
    const std::optional<BitmapLayout> layout = ReadBitmapLayout(*image);
    // A layout that cannot be read is reported as 0 x 0; the file is already in place, so the run
    // still succeeds.
    const unsigned width = layout ? layout->width : 0, height = layout ? layout->height : 0;
    if (const std::string summary = session.Frame().Progress().Summary(); !summary.empty())
        CliStatus("Capture: " + summary);
    // Standard output carries one form or the other, since a plain sentence among the JSON events
    // would break a reader of the stream.
    if (IsJsonStream())
        EmitResult(
            true,
            CJsonObject().Add("file", *out).Add("bytes", image->size()).Add("width", width).Add("height", height));
    else
        std::printf("Captured %u x %u picture, %zu bytes, to %s\n", width, height, image->size(), out->c_str());
    return kExitOk;
}
