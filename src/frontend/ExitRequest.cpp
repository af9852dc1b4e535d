#include "frontend/ExitRequest.h"

#include <algorithm>

namespace {
CExitRequest* g_request = nullptr;
}

void CExitRequest::Add(IExitCancellable& job) { m_jobs.push_back(&job); }

void CExitRequest::Remove(IExitCancellable& job) { std::erase(m_jobs, &job); }

void CExitRequest::Request(int signalNumber) {
    m_signal = signalNumber;
    // A job may end, and so leave the list, while it is being cancelled.
    const std::vector<IExitCancellable*> jobs = m_jobs;
    for (IExitCancellable* job : jobs)
        if (std::find(m_jobs.begin(), m_jobs.end(), job) != m_jobs.end()) job->CancelForExit(signalNumber);
}

CExitRequest* GetExitRequest() { return g_request; }
void SetExitRequest(CExitRequest* request) { g_request = request; }

int ExitRequestSignal() { return g_request != nullptr ? g_request->Signal() : 0; }

CResult CancelResultNow() {
    const int signalNumber = ExitRequestSignal();
    return signalNumber != 0 ? CResult::Signalled(signalNumber) : CResult::Cancelled();
}

CExitCancellableScope::CExitCancellableScope(IExitCancellable& job) : m_job(job), m_request(g_request) {
    if (m_request != nullptr) m_request->Add(m_job);
}

CExitCancellableScope::~CExitCancellableScope() {
    // Only while that request is still the installed one: it may have gone with the program's end.
    if (m_request != nullptr && m_request == g_request) m_request->Remove(m_job);
}
