#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/Types.h"

class CModel;

// The unit's serial number as the user gives it: typed, scanned from the label's barcode (a
// scanner types like a keyboard) or given on j3cli's command line.

// One to five digits, 0 to 65534 (65535 is "not known"), blanks around them allowed; none
// for anything else.
std::optional<WORD> ParseUnitSerial(std::string_view text);
// Five digits with leading zeros, as the title and the configuration file show it: "01234".
std::string FormatUnitSerial(WORD serial);
// What a front end says of a value that is not a serial number, naming it.
std::string DescribeBadUnitSerial(std::string_view text);

// What the Port page shows of the unit's number: nothing while no J3 answers, the field to
// give it while a J3 answers whose number nobody gave, else the number.
enum class UnitSerialRow { Hidden, Ask, Known };
UnitSerialRow GetUnitSerialRow(const CModel& model);
// Gives the unit that answers now its number (CModelBase::GiveUnitSerial) and records it in the
// service history as a contact of that unit when its newest record there says otherwise.
// FALSE while no unit answers.
BOOL EnterUnitSerial(CModel& model, WORD serial);

// A restore of a file saved from fileSerial into the unit needs the user's word: both numbers
// are known and they differ.
bool IsOtherUnitsFile(WORD unitSerial, WORD fileSerial);
// The question asked then, No being the answer that restores nothing.
std::string FormatOtherUnitQuestion(WORD fileSerial, WORD unitSerial);
