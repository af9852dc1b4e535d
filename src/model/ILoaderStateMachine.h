#pragma once
#include <string>

#include "model/IStateMachine.h"

// A firmware loader as its loader dialog drives it: started with the dialog window that gets
// its log lines, then asked for its retry statistics and to check what the unit now reports.
// The MCU, SVGA and FPGA loaders implement it.
class ILoaderStateMachine : public IStateMachine {
public:
    // The item loaded, as shown to the user ("MCU", ...).
    virtual std::string GetName() const = 0;
    // The file being (or last) loaded; empty before the first Start.
    virtual std::string GetFileName() const = 0;
    // The SHA-256 of the file's bytes the last Start read, the ones the load sends; empty when
    // no file was read.
    virtual std::string GetFileSha256() const { return {}; }
    // The most retries any one packet needed, and the retries of the whole load.
    virtual unsigned GetHighestRetries() const = 0;
    virtual unsigned GetTotalRetries() const = 0;
    // Compares the revision in the file's name with the one the unit reports: 0 when they
    // match, J3_E_REVISION_VERIFY_FAILED otherwise. With alwaysReport the comparison is shown
    // even when it matches.
    virtual DWORD VerifyRevision(BOOL alwaysReport) = 0;
    // Only while finished: prepares the file and begins the load; its log lines go to `dialog`
    // (WM_LOADER_LOG). FALSE when it is already running or the file cannot be sent, which also
    // ends as a MachineFinished with the reason.
    virtual BOOL Start(HWND dialog) = 0;
    // While the load sits in one of its fixed waits (the unit's reset, a passthru change):
    // the milliseconds left of it; 0 otherwise.
    virtual DWORD GetWaitLeftMs() const { return 0; }
};
