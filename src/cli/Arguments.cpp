/*
 * Sorts a list of options into flags and name-value pairs. The first bad word sets the error and
 * ends the parse, but what was read before it stays stored, so ask Ok() before Has or Value.
 */
#include "cli/Arguments.h"

#include <algorithm>

CArguments::CArguments(const std::vector<std::string>& args, const std::vector<std::string>& flags,
                       const std::vector<std::string>& valued) {
    auto contains = [](const std::vector<std::string>& list, const std::string& s) {
        return std::find(list.begin(), list.end(), s) != list.end();
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (contains(flags, a)) {
            m_flags[a] = true;
        } else if (contains(valued, a)) {
            if (i + 1 >= args.size()) {
                m_error = "option " + a + " needs a value";
                return;
            }
            // The next word is taken whatever it looks like: "--out --json" stores "--json" as the
            // value. A repeated option keeps its last value.
            m_values[a] = args[++i];
        } else {
            m_error = "unknown option \"" + a + "\"";
            return;
        }
    }
}

std::optional<std::string> CArguments::Value(const std::string& name) const {
    auto it = m_values.find(name);
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}
