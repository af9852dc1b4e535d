#pragma once
#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "model/ServiceHistory.h"

class CModel;

// j3util's record of a contact that changed something. The unit's newest record is looked up on
// a worker (a shop's history is large, and the window must not wait for it: the lookup took
// 0.8 s after each contact on the window's thread), and the answer comes back to the window's
// thread by a queued call, which appends the contact when it differs.
class CContactRecorder final : public QObject {
    Q_OBJECT

public:
    // The revisions of the unit's newest record that has any (IServiceHistory::LastRevisions);
    // called on the worker.
    using Lookup = std::function<std::map<std::string, std::string>(const CServiceRecord&)>;

    CContactRecorder(CModel& model, Lookup lookup);
    ~CContactRecorder() override;
    CContactRecorder(const CContactRecorder&) = delete;
    CContactRecorder& operator=(const CContactRecorder&) = delete;

    // Makes the model call OnContactEnd at each contact's end, in place of the lookup on its thread.
    void Attach();
    void OnContactEnd();
    // No lookup waiting or running, and no answer on its way.
    bool IsIdle() const { return m_pending == 0; }

private:
    void Run(const std::stop_token& stop);

    CModel& m_model;
    Lookup m_lookup;
    std::mutex m_lock;
    std::condition_variable_any m_wake;
    std::deque<CServiceRecord> m_waiting;
    int m_pending = 0;  // the window's thread's count of lookups whose answer it has not taken
    std::jthread m_worker;
};
