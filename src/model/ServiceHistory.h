#pragma once
#include <map>
#include <string>

#include "platform/Types.h"

// One job done to a unit, as the service history keeps it. Empty texts and negative numbers are
// "not known" and are left out of the record.
struct CServiceRecord {
    std::string job;             // "contact", "load", "config save", "config restore", "capture"
    std::string part;            // a load's "MCU", "SVGA" or "FPGA"
    int slot = -1;               // a load's FPGA slot
    std::string file;            // the file sent, read or written
    std::string fileSha256;      // of the bytes the job read or wrote, taken then, not of the disk's file now
    std::string fileRevision;    // a load: the revision the file's name carries
    std::string revisionBefore;  // a load: the part's revision before and after
    std::string revisionAfter;
    int fileSerialNumber = -1;  // a configuration file: the serial number of the unit it came from
    // "success", "failed", "cancelled", "timed out", "unit lost", "partly written", and "refused"
    // for a job that sent nothing: its file was refused before the first byte
    std::string end;
    std::string code;  // a code of the program's or the transfer library's table: "0xE2000022"
    std::string text;  // what happened, in words

    std::string time;  // the start, UTC, ISO 8601
    double durationSeconds = 0;
    int serialNumber = -1;
    std::string device;
    std::string port;
    std::string portById;
    DWORD speed = 0;
    // What the unit reported when the job ended: "MCU", "SVGA", "FPGA0".."FPGA4" → "01.23".
    std::map<std::string, std::string> revisions;
};

// Where the records go. The program, its version, the host and the user are added by the
// history itself.
class IServiceHistory {
public:
    virtual ~IServiceHistory() = default;
    virtual void Append(const CServiceRecord& record) = 0;
    // The revisions of the newest record of the same unit that has any; empty when there is none.
    // The unit is its device and serial number where that is known, else its device on the same
    // port (the adapter's by-id name, which follows the adapter from socket to socket).
    virtual std::map<std::string, std::string> LastRevisions(const CServiceRecord& unit) = 0;
};
