#include "engine/RevisionAnswer.h"

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool ParseRevisionAnswer(const std::string& response, const std::string& prefix, WORD& value) {
    if (response.compare(0, prefix.size(), prefix) != 0) return false;
    if (response.size() < prefix.size() + 6) return false;
    const char* p = response.data() + prefix.size();
    if (!IsDigit(p[0]) || !IsDigit(p[1]) || p[2] != '.' || !IsDigit(p[3]) || !IsDigit(p[4]) || p[5] != ';')
        return false;
    value = static_cast<WORD>(((p[0] - '0') * 10 + (p[1] - '0')) * 100 + (p[3] - '0') * 10 + (p[4] - '0'));
    return true;
}
