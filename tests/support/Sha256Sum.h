#pragma once
#include <cstdio>
#include <string>

// The SHA-256 of a file as sha256sum prints it: what a record's hash is checked against by
// hand. Empty when the tool gives nothing.
inline std::string Sha256Sum(const std::string& path) {
    std::string out;
    if (FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r")) {
        char buffer[128] = {};
        if (fgets(buffer, sizeof buffer, pipe)) out = buffer;
        pclose(pipe);
    }
    return out.substr(0, out.find(' '));
}
