#pragma once
#include <string>

#include "platform/Types.h"

// The question a running job asks before it is cut short: "Critical Operation in Progress", Yes
// or No, with No the default, as Enter pressed out of habit must not cut a write into the unit
// short. A signal that ends the program is its Yes, whether it comes while the question is open
// or before it is asked.
class CCancelQuestion {
public:
    // True for a Yes, the user's or a signal's.
    bool Ask(HWND owner, const std::string& text);
    // A signal asked the program to end. An open question is answered Yes (true): it returns into
    // the job, which goes on as after a Yes. False when none is open.
    bool AnswerForExit(HWND owner);

private:
    bool m_open = false;
    bool m_answeredForExit = false;
};
