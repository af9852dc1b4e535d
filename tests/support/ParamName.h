#pragma once
#include <cctype>
#include <string>

// A parameterised test's name from readable text: letters and digits stay, every run of
// anything else becomes one '_' (gtest takes nothing else); empty text gives "Empty".
inline std::string ParamName(const std::string& text) {
    std::string name;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? "Empty" : name;
}
