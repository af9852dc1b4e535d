#pragma once
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

// The Command Tester's earlier commands for this session, recalled with Up and Down as a shell
// does: Up goes to older commands, Down back to newer ones and at last to what was being typed
// before the first Up. The oldest go past kLimit.
class CCommandHistory {
public:
    static constexpr size_t kLimit = 100;

    // A command sent from the entry line; empty texts and a repeat of the newest are not kept.
    // Recall starts again from the newest.
    void Add(const std::string& command);
    // The older command to show, or nullopt at the oldest (or with none kept). `typed` is the
    // entry as it stands, given back by Down after the newest.
    std::optional<std::string> Older(const std::string& typed);
    // The newer command to show, the text typed before recall began after the newest, or
    // nullopt when not recalling.
    std::optional<std::string> Newer();

    size_t Size() const { return m_commands.size(); }

private:
    std::deque<std::string> m_commands;  // oldest first
    size_t m_position = 0;               // the command shown; m_commands.size() when none is
    std::string m_typed;
};
