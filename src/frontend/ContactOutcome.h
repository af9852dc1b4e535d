#pragma once
#include <string>

#include "model/Model.h"

// The status line after a FirmwareStatus change: boot loader waiting, MCU revision and speed,
// not responding, or the port closed.
std::string GetFirmwareStatusLine(const CModel& model);

// How a contact run (the contact machine's Connect) ended, as every front end judges it.
enum class ContactOutcome {
    Ready,             // a J3 answered and every revision was read
    OpenFailed,        // the port could not be opened; the machine's status line says why
    NoAnswer,          // nothing answered before the front end stopped waiting
    Incomplete,        // the unit told its identity, but the queries did not end in time
    Failed,            // the unit answered, then a query failed (the result says which)
    UnknownIdentity,   // something answered the identity poll with an identity not known
    UnexpectedDevice,  // another of the maker's devices answered
};

struct ContactReport {
    ContactOutcome outcome = ContactOutcome::NoAnswer;
    CResult result;      // the contact machine's result
    std::string device;  // the model that answered ("J3", "MV3", ...), empty when none did
};

// Judges the model after a contact run. finished: the contact machine ended by itself (false
// when the front end gave up waiting; it then closes the port). A run that failed with the
// port closed could not open it.
ContactReport JudgeContact(const CModel& model, bool finished);

// Connects the contact machine and runs the installed message loop until it ends or
// timeoutMs of the loop's clock have passed; the judged outcome. A run cut short is stopped
// with ClosePort() after it was judged, so nothing of it keeps the port.
ContactReport RunContact(CModel& model, DWORD timeoutMs);
// As RunContact, for a contact run that something else has already begun.
ContactReport AwaitContact(CModel& model, DWORD timeoutMs);
