#include <gtest/gtest.h>

#include <QTest>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/ServiceJob.h"
#include "ui/ContactRecorder.h"
#include "ui/pages/PageTestSupport.h"

namespace {

// A history that keeps the thread each record was appended on.
class CThreadHistory final : public IServiceHistory {
public:
    void Append(const CServiceRecord& record) override {
        records.push_back(record);
        threads.push_back(std::this_thread::get_id());
    }
    std::map<std::string, std::string> LastRevisions(const CServiceRecord&) override {
        ADD_FAILURE() << "the newest record was looked up on the model's thread";
        return {};
    }
    std::vector<CServiceRecord> records;
    std::vector<std::thread::id> threads;
};

// The lookup's answers, each given once the test lets it go.
struct CGatedLookup {
    std::map<std::string, std::string> operator()(const CServiceRecord&) {
        std::unique_lock lock(mutex);
        thread = std::this_thread::get_id();
        changed.wait(lock, [&] { return open; });
        return answer;
    }
    void Let(bool go, std::map<std::string, std::string> revisions = {}) {
        {
            std::lock_guard lock(mutex);
            open = go;
            answer = std::move(revisions);
        }
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::map<std::string, std::string> answer;
    std::thread::id thread;
};

}  // namespace

// After each contact j3util looked the unit's newest record up in the history on its window's
// thread (0.8 s a contact in a shop's history). The lookup now runs on a worker while the window
// goes on, and the contact is appended on the window's thread once the answer is back, only when
// it changed something.
TEST(ContactRecorderTest, TheLookupRunsOnAWorkerAndTheContactIsAppendedOnTheWindowsThread) {
    CSimUnitFixture unit;
    CThreadHistory history;
    AttachServiceHistory(unit.Model(), &history);
    CGatedLookup lookup;
    CContactRecorder recorder(unit.Model(), [&](const CServiceRecord& r) { return lookup(r); });
    recorder.Attach();

    ASSERT_TRUE(unit.Connect());  // the contact ends while its lookup waits
    EXPECT_FALSE(recorder.IsIdle());
    EXPECT_TRUE(history.records.empty());
    lookup.Let(true);  // no record of this unit yet
    // The answer comes by the window's own loop (real time: the worker's).
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.IsIdle(); }));
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].job, "contact");
    EXPECT_EQ(history.threads[0], std::this_thread::get_id());
    EXPECT_NE(lookup.thread, std::this_thread::get_id());

    // The same unit with the same revisions: nothing more.
    lookup.Let(true, history.records[0].revisions);
    unit.f.Contact().Connect();
    ASSERT_TRUE(unit.f.RunUntilIdle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.IsIdle(); }));
    EXPECT_EQ(history.records.size(), 1u);
    AttachServiceHistory(unit.Model(), nullptr);
}
