#include "ui/ContactRecorder.h"

#include <optional>

#include "frontend/ServiceJob.h"
#include "model/Model.h"

CContactRecorder::CContactRecorder(CModel& model, Lookup lookup)
    : m_model(model), m_lookup(std::move(lookup)), m_worker([this](const std::stop_token& stop) { Run(stop); }) {}

CContactRecorder::~CContactRecorder() {
    // The worker ends before what it posts to is gone; an answer posted is dropped with it.
    m_worker.request_stop();
    if (m_worker.joinable()) m_worker.join();
}

void CContactRecorder::Attach() {
    m_model.SetContactFinishedHandler([this] { OnContactEnd(); });
}

void CContactRecorder::OnContactEnd() {
    std::optional<CServiceRecord> record = ContactRecord(m_model);
    if (!record) return;
    ++m_pending;
    {
        std::lock_guard lock(m_lock);
        m_waiting.push_back(std::move(*record));
    }
    m_wake.notify_one();
}

void CContactRecorder::Run(const std::stop_token& stop) {
    for (;;) {
        CServiceRecord record;
        {
            std::unique_lock lock(m_lock);
            if (!m_wake.wait(lock, stop, [&] { return !m_waiting.empty(); })) return;
            record = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        std::map<std::string, std::string> last = m_lookup(record);
        QMetaObject::invokeMethod(
            this,
            [this, record = std::move(record), last = std::move(last)] {
                --m_pending;
                // The model's history as it is now: none once the window has shut down.
                AppendContactIfChanged(m_model, record, last);
            },
            Qt::QueuedConnection);
    }
}
