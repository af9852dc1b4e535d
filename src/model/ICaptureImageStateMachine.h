#pragma once
#include "model/IStateMachine.h"

// Asks the unit for a picture of its screen, receives it as a whole bitmap file straight into
// the model's CapturedImage, then asks the transceiver status ("AI;", "IF;").
class ICaptureImageStateMachine : public IStateMachine {
public:
    // Begins a capture; FALSE while one is in progress.
    virtual BOOL Start() = 0;
};
