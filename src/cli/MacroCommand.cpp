/*
 * Sends the text stored for one macro and then listens, after turning the user's 1-based number
 * into the model's 0-based index.
 */
#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "cli/SendText.h"
#include "cli/Session.h"
#include "frontend/CommandTester.h"

int RunMacroCommand(const std::vector<std::string>& args) {
    CCliSession session("macro", args);
    std::string number;
    bool haveNumber = false;
    if (session.Options().Ok() && !OneTextArgument(session, number, haveNumber)) return kExitUsage;
    if (auto code = session.Prepare()) return *code;
    size_t index = 0;
    // One or two digits pass, so stoul gets neither an empty nor an overflowing string and cannot
    // throw: "01" becomes 1 and reads slot 0, while "0" and "-1" end as usage errors.
    bool valid = haveNumber && !number.empty() && number.size() <= 2;
    for (char c : number) valid = valid && c >= '0' && c <= '9';
    if (valid) index = std::stoul(number);
    if (!valid || index < 1 || index > kMacroCount) {
        std::fprintf(stderr, "j3cli macro: give the macro's number, 1 to %zu, not \"%s\"\n", kMacroCount,
                     number.c_str());
        return kExitUsage;
    }
    CModel& model = session.Model();
    const std::string& text = model.CommandText.Get(index - 1);
    if (text.empty()) {
        std::fprintf(stderr, "j3cli macro: macro %zu (\"%s\") has no text; give it one with Edit Macros in j3util\n",
                     index, model.CommandCaption.Get(index - 1).c_str());
        return kExitFailed;
    }
    return SendTesterTextAndListen(session, text);
}
