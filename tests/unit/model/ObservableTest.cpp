/*
 * Pins down how observable values tell windows about changes, with recording windows as receivers.
 * A value keeps a list of window handles, and Fire sends its message to them in the order they
 * subscribed. Subscribing to a value also notifies the new window at once, which a bare event
 * source does not do, so tests often clear the records before the step they check. Two further
 * values take their state from the port of an owner, which a small fake supplies.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/Observable.h"
#include "support/RecordingWindow.h"

namespace {

constexpr UINT kMessage = WM_APP + 140;

// Outside the model a value is read through Get and changed through Set, which tells its
// windows: the stored value itself is out of reach, and Get gives nothing to write through.
template <class V>
concept StoredValueReachable = requires(V& v) {
    // Access is part of the check, so an inaccessible member makes the concept false instead of
    // stopping the build.
    v.m_value;
};
template <class A>
concept StoredValuesReachable = requires(A& a) {
    a.m_values;
};
template <class V>
concept WritableThroughGet = requires(V& v) {
    v.Get() = v.Get();
};
template <class A>
concept ElementWritableThroughGet = requires(A& a) {
    a.Get(0) = a.Get(0);
};
static_assert(!StoredValueReachable<CObservableValue<int>>);
static_assert(!StoredValueReachable<CObservableValue<std::string>>);
// The string case says more than an int would: an int returned by value cannot be assigned to, but
// a std::string can, so Get has to return something const here.
static_assert(!WritableThroughGet<CObservableValue<std::string>>);
static_assert(!StoredValuesReachable<CObservableArray<int, 2>>);
static_assert(!ElementWritableThroughGet<CObservableArray<int, 2>>);

// Everything a value delivers, in the order it arrived, across all windows.
struct Delivery {
    HWND hWnd;
    UINT msg;
    // lParam is not recorded; a test that needs it reads the window's own received list.
    WPARAM wParam;
    bool operator==(const Delivery&) const = default;
};

class ObservableTest : public ::testing::Test {
protected:
    void Watch(CRecordingWindow& w) {
        // One log serves all three windows, because their separate received lists cannot show the
        // order between windows.
        w.onMessage = [this, &w](UINT msg, WPARAM wParam, LPARAM) { log.push_back({w.GetHwnd(), msg, wParam}); };
    }
    CRecordingWindow a, b, c;
    std::vector<Delivery> log;
    void SetUp() override {
        Watch(a);
        Watch(b);
        Watch(c);
    }
};

TEST_F(ObservableTest, SecondSubscriptionNotifiesAgainButKeepsOneEntry) {
    CObservableValue<int> value(kMessage, 7);
    EXPECT_TRUE(value.Subscribe(a.GetHwnd()));
    EXPECT_TRUE(value.Subscribe(a.GetHwnd()));
    EXPECT_EQ(value.m_subscribers, std::vector<HWND>{a.GetHwnd()});
    EXPECT_EQ(a.Count(kMessage), 2u);

    // Clears the two notifications from subscribing. A duplicate list entry would make the Fire
    // below arrive twice.
    a.received.clear();
    value.Fire(0, 0);
    EXPECT_EQ(a.Count(kMessage), 1u);
}

TEST_F(ObservableTest, FiresInSubscriptionOrderAndUnsubscribeKeepsTheOthersOrder) {
    CObservableValue<std::string> value(kMessage);
    // This is not the order in which the windows are declared, so the log matches only if the
    // order of subscription counts.
    value.Subscribe(c.GetHwnd());
    value.Subscribe(a.GetHwnd());
    value.Subscribe(b.GetHwnd());
    value.Unsubscribe(a.GetHwnd());
    value.Unsubscribe(a.GetHwnd());  // not subscribed any more: nothing happens
    log.clear();
    value.Fire(4, 9);
    EXPECT_EQ(log, (std::vector<Delivery>{{c.GetHwnd(), kMessage, 4}, {b.GetHwnd(), kMessage, 4}}));
    EXPECT_EQ(c.received.back().lParam, 9);
}

TEST_F(ObservableTest, BareEventSourceOnlyAddsTheSubscriber) {
    CEventSource finished(WM_APP + 29);
    finished.Subscribe(a.GetHwnd());
    EXPECT_TRUE(a.received.empty());
    // The top bit is set, so a sign extension on the way to wParam would show.
    finished.Fire(0xE2000045, 0);
    ASSERT_EQ(a.received.size(), 1u);
    EXPECT_EQ(a.received[0].wParam, 0xE2000045u);
}

TEST_F(ObservableTest, ArraysFireOncePerIndex) {
    CObservableArray<int, 5> array(kMessage);
    array.Subscribe(a.GetHwnd());
    array.Subscribe(b.GetHwnd());
    log.clear();
    array.FireAll();
    // Five indexes for two windows give 10 deliveries, and both windows hear of an index before
    // the next one starts: entries 6 and 7 are a and b with index 3.
    ASSERT_EQ(log.size(), 10u);
    for (WPARAM i = 0; i < 5; ++i) {
        EXPECT_EQ(log[2 * i], (Delivery{a.GetHwnd(), kMessage, i}));
        EXPECT_EQ(log[2 * i + 1], (Delivery{b.GetHwnd(), kMessage, i}));
    }
}

// Receivers read the value when told: it must already be stored then.
TEST_F(ObservableTest, SettersStoreBeforeTheyTellAndTellEveryTime) {
    CObservableValue<int> value(kMessage, 1);
    std::vector<int> seen;
    a.onMessage = [&](UINT, WPARAM, LPARAM) { seen.push_back(value.Get()); };
    value.Subscribe(a.GetHwnd());
    value.Set(5);
    value.Set(5);  // the same value is told again
    // The leading 1 comes from subscribing. If Set told its windows before storing, the list would
    // be 1, 1, 5.
    EXPECT_EQ(seen, (std::vector<int>{1, 5, 5}));

    CObservableArray<int, 3> array(kMessage);
    std::vector<std::pair<WPARAM, int>> elements;
    b.onMessage = [&](UINT, WPARAM i, LPARAM) { elements.emplace_back(i, array.Get(i)); };
    array.Subscribe(b.GetHwnd());
    elements.clear();
    array.Set(2, 7);
    array.SetAll(4);
    // Set(2, 7) gives the first pair, then SetAll gives one pair per index in rising order.
    EXPECT_EQ(elements, (std::vector<std::pair<WPARAM, int>>{{2, 7}, {0, 4}, {1, 4}, {2, 4}}));
}

TEST_F(ObservableTest, ReceiverThatUnsubscribesWhileFiredDoesNotBreakTheLoop) {
    CObservableValue<int> value(kMessage);
    value.Subscribe(a.GetHwnd());
    value.Subscribe(b.GetHwnd());
    // Installed after subscribing, because Subscribe notifies too and would already take the
    // window off the list. Here the list changes while Fire is going through it, and b must still
    // be told.
    a.onMessage = [&](UINT, WPARAM, LPARAM) { value.Unsubscribe(a.GetHwnd()); };
    b.received.clear();
    value.Fire(0, 0);
    EXPECT_EQ(b.Count(kMessage), 1u);
    EXPECT_EQ(value.m_subscribers, std::vector<HWND>{b.GetHwnd()});
}

// An owner with just the port state the two owner-reading values look at.
struct FakeOwner {
    // The value templates take the owner's type as a parameter, so this small port is enough and
    // no real model is needed.
    struct Port {
        bool open = false;
        DWORD speed = 38400;
        bool IsOpen() const { return open; }
        DWORD GetSpeed() const { return speed; }
    } m_port;
};

enum Status : DWORD { Unknown = 0, BootLoader = 2, Running = 3 };

TEST_F(ObservableTest, FirmwareStatusIsZeroWhilePortClosedAndFiresOnlyOnChange) {
    FakeOwner owner;
    CFirmwareStatusValue<FakeOwner, Status> status(kMessage, &owner);
    status.Subscribe(a.GetHwnd());
    a.received.clear();

    // While the port is closed, Set neither shows through Get nor sends a message.
    status.Set(Running);
    EXPECT_EQ(status.Get(), Unknown);
    EXPECT_TRUE(a.received.empty());

    owner.m_port.open = true;
    // This counts as a change, so the Running set while the port was closed was not remembered.
    // The repeat below is silent, which leaves one message in all.
    status.Set(Running);
    EXPECT_EQ(status.Get(), Running);
    status.Set(Running);
    EXPECT_EQ(a.Count(kMessage), 1u);

    owner.m_port.open = false;
    // On a closed port the result is Unknown, not BootLoader. That differs from the Running told
    // before, so a second message goes out.
    status.Set(BootLoader);
    EXPECT_EQ(status.Get(), Unknown);
    EXPECT_EQ(a.Count(kMessage), 2u);
}

TEST_F(ObservableTest, PortSpeedReadsTheOwnersPortAndNotifiesNewSubscribers) {
    FakeOwner owner;
    CSerialPortSpeedValue<FakeOwner> speed(kMessage, &owner);
    speed.Subscribe(a.GetHwnd());
    EXPECT_EQ(a.Count(kMessage), 1u);
    // The new speed is visible without any Set, since the value reads the port each time and keeps
    // no copy.
    owner.m_port.speed = 9600;
    EXPECT_EQ(speed.GetValue(), 9600u);
}

}  // namespace
