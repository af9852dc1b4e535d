#include "download/InternetErrorText.h"

#include <curl/curl.h>

#include "text/ErrorText.h"

std::string GetInternetErrorText(DWORD code) {
    if (code < INTERNET_ERROR_BASE || code > INTERNET_ERROR_LAST) return {};
    const char* text = curl_easy_strerror(static_cast<CURLcode>(code - INTERNET_ERROR_BASE));
    std::string result = text ? text : "";
    // Codes the library does not know are not worth showing.
    if (result == "Unknown error") result.clear();
    return result;
}

void RegisterInternetErrorTexts() { SetInternetErrorTextSource(&GetInternetErrorText); }
