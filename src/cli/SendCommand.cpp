#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "cli/SendText.h"
#include "cli/Session.h"
#include "frontend/CommandTester.h"

namespace {

constexpr double kDefaultListenSeconds = 1.0;

}  // namespace

bool OneTextArgument(const CCliSession& session, std::string& text, bool& haveText) {
    const std::vector<std::string>& operands = session.Options().Operands();
    haveText = !operands.empty();
    if (haveText) text = operands.front();
    if (operands.size() <= 1) return true;
    std::fprintf(stderr, "j3cli %s: give one argument, not \"%s\" and \"%s\" (quote a text with spaces)\n",
                 session.Name().c_str(), operands[0].c_str(), operands[1].c_str());
    return false;
}

int SendTesterTextAndListen(CCliSession& session, const std::string& text) {
    const std::string listenText = session.Options().Value("--listen").value_or("");
    double listenSeconds = kDefaultListenSeconds;
    if (!listenText.empty()) {
        const std::optional<double> parsed = ParseTimeoutSeconds(listenText);
        if (!parsed) {
            std::fprintf(stderr, "j3cli %s: --listen needs a number of seconds above 0 and up to %u, not \"%s\"\n",
                         session.Name().c_str(), kMaxTimeoutSeconds, listenText.c_str());
            return kExitUsage;
        }
        listenSeconds = *parsed;
    }
    if (const int code = session.Contact(); code != kExitOk) return code;
    CModel& model = session.Model();
    // As the Command Tester sends: as typed, no purge, no terminator.
    if (!SendTesterText(model, nullptr, text)) {
        std::fprintf(stderr, "j3cli %s: nothing was sent: no unit was contacted on %s\n", session.Name().c_str(),
                     session.PortName().c_str());
        return kExitFailed;
    }
    bool endsInNewline = true, anything = false;
    const auto show = [&] {
        while (const std::optional<std::string> chunk = ReadTesterChunk(model.m_port)) {
            if (chunk->empty()) continue;
            std::fwrite(chunk->data(), 1, chunk->size(), stdout);
            FlushStdout();
            endsInNewline = chunk->back() == '\n';
            anything = true;
        }
        return session.Interrupted();
    };
    session.Loop().RunUntil(show, static_cast<DWORD>(listenSeconds * 1000));
    show();
    if (session.Interrupted()) return session.ReportInterrupted("listening to the " + model.GetDeviceName());
    if (anything && !endsInNewline) std::fputc('\n', stdout);
    if (!anything)
        std::fprintf(stderr, "j3cli %s: the %s on %s sent nothing within %g s\n", session.Name().c_str(),
                     model.GetDeviceName().c_str(), session.PortName().c_str(), listenSeconds);
    return kExitOk;
}

int RunSendCommand(const std::vector<std::string>& args) {
    CCliSession session("send", args);
    std::string text;
    bool haveText = false;
    if (session.Options().Ok() && !OneTextArgument(session, text, haveText)) return kExitUsage;
    if (auto code = session.Prepare()) return *code;
    if (!haveText || text.empty()) {
        std::fprintf(stderr, "j3cli send: give the text to send, e.g. j3cli send \"IF;\"\n");
        return kExitUsage;
    }
    return SendTesterTextAndListen(session, text);
}
