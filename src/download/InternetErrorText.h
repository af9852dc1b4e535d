#pragma once
#include <string>

#include "platform/Types.h"

// The transfer library's text for a code of the internet range (12000 + its result code); empty
// for codes it does not know.
std::string GetInternetErrorText(DWORD code);
// Makes GetErrorText use it. The FTP client does this as soon as it is part of a program.
void RegisterInternetErrorTexts();
