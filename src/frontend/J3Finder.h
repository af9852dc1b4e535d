#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Result.h"

#include "platform/Window.h"
#include "serial/SerialLink.h"

// Looks for a J3 on several ports at once, each with a contact run of its own (its own model,
// port and window), as the contact machine looks for it on the chosen port: polling, speed
// search, identity. A port that cannot be opened (in use by another program, not permitted)
// is given up at once; one where nothing answers within the answer limit, then. Driven by the
// installed message loop; the caller runs the loop until IsDone().
class CJ3Finder final : public CWindow {
public:
    struct Result {
        std::string port;
        bool j3 = false;      // a J3 answered: running its firmware or in its boot loader
        std::string device;   // the model that answered ("J3", "MV3"), empty when none
        CResult error;        // why the port could not be asked (open failure), a success otherwise
        CResult portFailure;  // what the port last failed at while nothing answered (a read, a speed)
        std::string status;   // the firmware status line the contact left
    };

    // factory: what the ports open through (null: termios). answerLimitMs: how long a port may
    // stay silent; a port whose unit answered gets until its revisions are read.
    CJ3Finder(ISerialLinkFactory* factory, DWORD answerLimitMs = kDefaultAnswerLimitMs);
    ~CJ3Finder() override;

    // onDone runs once, on the loop's thread, when every port has been asked (at once when
    // there are none).
    void Start(const std::vector<std::string>& ports, std::function<void()> onDone = {});
    bool IsDone() const;
    // In the order of the ports given; complete once IsDone().
    const std::vector<Result>& Results() const { return m_results; }
    // The first port where a J3 answered, empty when none did.
    std::string FirstJ3() const;

    // Four polls at each of the four speeds with their settling pauses, with room to spare.
    static constexpr DWORD kDefaultAnswerLimitMs = 4000;
    // A unit that answered but never finishes its queries is given up after this.
    static constexpr DWORD kRunLimitMs = 30000;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    class CProbe;
    void Check();

    ISerialLinkFactory* m_factory;
    DWORD m_answerLimitMs;
    DWORD m_startTime = 0;
    std::vector<std::unique_ptr<CProbe>> m_probes;
    std::vector<Result> m_results;
    std::function<void()> m_onDone;
};
