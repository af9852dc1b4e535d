#include "engine/RevisionAnswer.h"

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool ParseRevisionAnswer(const std::string& response, const std::string& prefix, WORD& value) {
    // A unit whose text terminal is on (as it is again after a reset) may send a status line
    // just before its answer; whole lines in front of the answer are passed over.
    size_t start = 0;
    while (response.compare(start, prefix.size(), prefix) != 0) {
        const size_t lineEnd = response.find('\n', start);
        if (lineEnd == std::string::npos) return false;
        start = lineEnd + 1;
    }
    if (response.size() < start + prefix.size() + 6) return false;
    const char* p = response.data() + start + prefix.size();
    if (!IsDigit(p[0]) || !IsDigit(p[1]) || p[2] != '.' || !IsDigit(p[3]) || !IsDigit(p[4]) || p[5] != ';')
        return false;
    value = static_cast<WORD>(((p[0] - '0') * 10 + (p[1] - '0')) * 100 + (p[3] - '0') * 10 + (p[4] - '0'));
    return true;
}
