#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

// "--name value" and "--flag" options after a subcommand; unknown options are an error.
class CArguments {
public:
    CArguments(const std::vector<std::string>& args, const std::vector<std::string>& flags,
               const std::vector<std::string>& valued);
    bool Ok() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    bool Has(const std::string& flag) const { return m_flags.count(flag) != 0; }
    std::optional<std::string> Value(const std::string& name) const;

private:
    std::map<std::string, bool> m_flags;
    std::map<std::string, std::string> m_values;
    std::string m_error;
};
