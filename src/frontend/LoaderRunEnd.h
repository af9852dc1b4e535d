#pragma once
#include <string>
#include <vector>

#include "frontend/FirmwareChoices.h"
#include "model/ILoaderStateMachine.h"

// The end of one firmware load, the same in the loader dialogs and in j3cli: the retry
// statistics, the revision check of a load that succeeded (which reports what it compared),
// the error report of one that did not, and whether the dialog closes by itself.
struct LoaderEndLine {
    enum Kind {
        Status,   // the dialog's log and the main window's status line
        Verbose,  // the dialog's log, and the main window's only while VerboseLogging is on
        LogOnly,  // the dialog's log alone
    };
    Kind kind;
    std::string text;

    bool operator==(const LoaderEndLine&) const = default;
};

struct LoaderRunEnd {
    CResult result;  // the run's result after the revision check: a success only for a good load
    std::vector<LoaderEndLine> lines;
    bool closes = false;  // a good load with Trace off: the dialog ends with 1 at once

    bool operator==(const LoaderRunEnd&) const = default;
};

// After the machine announced `result`. Runs the machine's VerifyRevision (always reporting)
// when the load itself succeeded; trace: the Trace setting, which keeps a good load's dialog open.
// unitState: what the unit is left with (UnitStateAfterFailedLoad), said instead of a
// verification that a cancelled load never reached.
LoaderRunEnd FinishLoaderRun(ILoaderStateMachine& machine, const CResult& result, bool trace,
                             const std::string& unitState = {});

// What the unit may be left with after a load of `item` that did not succeed with `result`
// (a cancel for a confirmed cancel), and what to do about it; dataSent: some of the image had
// gone out.
std::string UnitStateAfterFailedLoad(FirmwareItem item, const CResult& result, bool dataSent);
