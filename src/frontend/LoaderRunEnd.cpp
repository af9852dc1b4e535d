/*
 * Turns the end of a firmware load into the lines to show, the result to record and whether the
 * dialog closes itself. A transfer that succeeded must still pass the machine's revision check, so
 * the final result can be a failure. The text on the unit's state is made from the run's result
 * before that check and is shown only for a cancel.
 */
#include "frontend/LoaderRunEnd.h"

#include "frontend/ResultReport.h"
#include "text/Format.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

LoaderRunEnd FinishLoaderRun(ILoaderStateMachine& machine, const CResult& runResult, bool trace,
                             const std::string& unitState) {
    LoaderRunEnd end;
    const std::string name = machine.GetName();
    if (machine.GetTotalRetries() != 0) {
        end.lines.push_back({LoaderEndLine::Status, Format(IDS_TOTAL_RETRIES, machine.GetTotalRetries())});
        end.lines.push_back({LoaderEndLine::Status, Format(IDS_HIGHEST_RETRIES, machine.GetHighestRetries())});
    }
    CResult result = runResult;
    if (result.Succeeded()) {
        // An earlier failure skips the check and keeps its own code; a nonzero check replaces the
        // success and takes the failure path below.
        if (const DWORD check = machine.VerifyRevision(TRUE); check != 0) result = CResult::Program(check);
    }
    end.result = result;
    if (result.IsFailure()) {
        end.lines.push_back({LoaderEndLine::Status, ResultLine(result)});
        // Another device was found: there is nothing to reload. A cancelled load was never
        // verified: "verification failed" would be untrue.
        if (result.IsCancel()) {
            if (!unitState.empty()) end.lines.push_back({LoaderEndLine::Status, unitState});
        } else if (result != CResult::Program(J3_E_UNEXPECTED_DEVICE)) {
            end.lines.push_back({LoaderEndLine::Status, Format(IDS_VERIFICATION_FAILED, name, name)});
        }
        end.lines.push_back({LoaderEndLine::Status, LoadString(IDS_CLICK_CLOSE)});
        return end;
    }
    end.lines.push_back({LoaderEndLine::Verbose, Format(IDS_VERIFICATION_SUCCEEDED, name)});
    end.lines.push_back({LoaderEndLine::Status, Format(IDS_LOAD_COMPLETE, name)});
    // With trace on, a success leaves the dialog open and the hint goes to its log alone.
    if (trace)
        end.lines.push_back({LoaderEndLine::LogOnly, LoadString(IDS_CLICK_CLOSE)});
    else
        end.closes = true;
    return end;
}

std::string UnitStateAfterFailedLoad(FirmwareItem item, const CResult& result, bool dataSent) {
    const std::string name = ItemRowName(item);
    const bool program = result.kind == ResultKind::Program;
    // Both codes are tested before the item, so an MCU with the wrong revision is not reported as
    // left in its boot loader.
    if (program && result.code == J3_E_UNEXPECTED_DEVICE)
        return Format(IDS_UNIT_OTHER_DEVICE, LoadString(IDS_DEVICE_NAME));
    if (program && result.code == J3_E_REVISION_VERIFY_FAILED) return Format(IDS_UNIT_OTHER_REVISION, name, name);
    if (item == FirmwareItem::Mcu) return LoadString(dataSent ? IDS_UNIT_MCU_IN_BOOT_LOADER : IDS_UNIT_MCU_NOT_STARTED);
    return Format(IDS_UNIT_NOT_FINISHED, name, name);
}
