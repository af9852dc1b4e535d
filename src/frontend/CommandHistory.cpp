/*
 * Keeps sent commands in a deque and moves one position through it, where the position equal to
 * the size stands for the text being typed.
 */
#include "frontend/CommandHistory.h"

void CCommandHistory::Add(const std::string& command) {
    if (!command.empty() && (m_commands.empty() || m_commands.back() != command)) {
        m_commands.push_back(command);
        if (m_commands.size() > kLimit) m_commands.pop_front();
    }
    m_position = m_commands.size();
    m_typed.clear();
}

std::optional<std::string> CCommandHistory::Older(const std::string& typed) {
    if (m_position == 0) return std::nullopt;
    // Saved only when leaving the entry line; on later steps `typed` may be a recalled command.
    if (m_position == m_commands.size()) m_typed = typed;
    return m_commands[--m_position];
}

std::optional<std::string> CCommandHistory::Newer() {
    if (m_position >= m_commands.size()) return std::nullopt;
    ++m_position;
    return m_position == m_commands.size() ? m_typed : m_commands[m_position];
}
