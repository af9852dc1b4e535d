#pragma once
#include <string>

#include "platform/Types.h"

// First and last code of the internet range: 12000 + the transfer library's result code.
constexpr DWORD INTERNET_ERROR_BASE = 12000;
constexpr DWORD INTERNET_ERROR_LAST = 12175;
// The internet code whose text carries the server's last response.
constexpr DWORD INTERNET_EXTENDED_ERROR = 12003;

// The text for a result code, without trailing line breaks; empty when none is known:
// internet codes from the transfer library, the program's own codes from its message table,
// ERROR_CANCELLED, ERROR_TIMEOUT and ERROR_IO_PENDING from the program, all others as system
// (errno) texts.
std::string GetErrorText(DWORD code);

// Texts of the internet range come from the layer that owns the transfer library; until it
// registers its lookup they are empty, so a report still shows the code.
using InternetErrorTextSource = std::string (*)(DWORD code);
void SetInternetErrorTextSource(InternetErrorTextSource source);

// A failed port or file operation in plain words: the string `whatFailedId` (a format taking
// the port or file name), the system's reason and the errno's name, e.g. "Could not clear the
// buffers of /dev/ttyUSB0: Input/output error (EIO)"; a code of the program's own by its number.
std::string FormatSystemFailure(UINT whatFailedId, const std::string& subject, DWORD code);

// The FTP client keeps the server's last response here (any thread) for the 12003 text.
void SetLastServerResponse(DWORD code, std::string text);
void GetLastServerResponse(DWORD& code, std::string& text);
