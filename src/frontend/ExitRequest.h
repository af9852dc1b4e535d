#pragma once
#include <vector>

#include "platform/Result.h"

// A signal that ends the program (SIGTERM, SIGHUP, SIGINT) is the user's answer to the question a
// running job asks before it is cut short: Yes, since nobody may be left to give another. The
// jobs that ask (a firmware load, a configuration restore or save) are registered while their
// machine runs; the request cancels each of them, and the program ends once none is left.
class IExitCancellable {
public:
    virtual ~IExitCancellable() = default;
    // Cancels the job as a Yes to its cancel question would, closing the question if it is open.
    // signalNumber: the signal that asked. May come more than once.
    virtual void CancelForExit(int signalNumber) = 0;
};

// The program's exit request and the jobs it waits for, without the signal handling.
class CExitRequest {
public:
    void Add(IExitCancellable& job);
    void Remove(IExitCancellable& job);
    // A signal asked the program to end: every registered job is cancelled; the program waits
    // for their ends (HasJobs).
    void Request(int signalNumber);
    // The signal that asked; 0 while none did.
    int Signal() const { return m_signal; }
    bool HasJobs() const { return !m_jobs.empty(); }

private:
    std::vector<IExitCancellable*> m_jobs;
    int m_signal = 0;
};

// The request the program's signal handling installed; null when there is none (j3cli, tests of
// a single dialog).
CExitRequest* GetExitRequest();
void SetExitRequest(CExitRequest* request);

// Installs a request as the program's for the scope's life.
class CExitRequestScope {
public:
    explicit CExitRequestScope(CExitRequest& request) : m_previous(GetExitRequest()) { SetExitRequest(&request); }
    ~CExitRequestScope() { SetExitRequest(m_previous); }
    CExitRequestScope(const CExitRequestScope&) = delete;
    CExitRequestScope& operator=(const CExitRequestScope&) = delete;

private:
    CExitRequest* m_previous;
};

// The signal that asked the installed request to end the program; 0 while none did (or none is
// installed). A job that is about to start does not start once one has.
int ExitRequestSignal();
// A job cut short now: by the signal that asked the program to end, or else by the user.
CResult CancelResultNow();

// Registers a job with the installed request for the scope's life.
class CExitCancellableScope {
public:
    explicit CExitCancellableScope(IExitCancellable& job);
    ~CExitCancellableScope();
    CExitCancellableScope(const CExitCancellableScope&) = delete;
    CExitCancellableScope& operator=(const CExitCancellableScope&) = delete;

private:
    IExitCancellable& m_job;
    CExitRequest* m_request;
};
