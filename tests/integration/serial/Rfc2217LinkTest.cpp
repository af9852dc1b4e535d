#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "ScriptedSerialServer.h"
#include "platform/ThreadLoop.h"
#include "serial/PortLinkFactory.h"
#include "serial/Rfc2217Link.h"
#include "support/RecordingWindow.h"
#include "support/ScriptedLink.h"

namespace {

using namespace std::chrono_literals;
using Bytes = CScriptedSerialServer::Bytes;
using Clock = std::chrono::steady_clock;

const Bytes kSpeed38400 = {0x00, 0x00, 0x96, 0x00};
const Bytes kSpeed9600 = {0x00, 0x00, 0x25, 0x80};

// A server that does everything right: greets, answers every speed with the speed, and gives
// the data it receives back; `more` runs after the line is set up.
std::function<void(CScriptedSerialServer&)> GoodServer(std::function<void(CScriptedSerialServer&)> more = {}) {
    return [more](CScriptedSerialServer& s) {
        s.Greet();
        Bytes speed;
        if (!s.WaitForCommand(Telnet::kSetBaudRate, &speed)) return;
        s.Answer(Telnet::kSetBaudRate, speed);
        if (more) more(s);
        s.Drain();
    };
}

std::unique_ptr<CRfc2217Link> Open(const CScriptedSerialServer& server, DWORD& error, LinkNotify notify = {},
                                   DWORD connectTimeoutMs = CRfc2217LinkFactory::kDefaultConnectTimeoutMs) {
    CRfc2217LinkFactory factory;
    factory.SetConnectTimeout(connectTimeoutMs);
    std::unique_ptr<ISerialLink> link = factory.Open(server.Name(), std::move(notify), error);
    return std::unique_ptr<CRfc2217Link>(static_cast<CRfc2217Link*>(link.release()));
}

Bytes ReadAll(ISerialLink& link, size_t count, DWORD& error) {
    Bytes got;
    const auto deadline = Clock::now() + 10s;
    std::uint8_t chunk[512];
    error = 0;
    while (got.size() < count && Clock::now() < deadline) {
        size_t n = 0;
        error = link.Read(chunk, n);
        if (error != 0) break;
        got.insert(got.end(), chunk, chunk + n);
        if (n == 0) std::this_thread::sleep_for(1ms);
    }
    return got;
}

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto deadline = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(Rfc2217LinkTest, SetsTheLineTo8N1At38400AndCarriesEveryByteBothWays) {
    CScriptedSerialServer server;
    server.Run(GoodServer([](CScriptedSerialServer& s) {
        // Back what came, once 256 bytes are there.
        if (s.WaitForData(256)) s.SendData(s.Data());
    }));
    DWORD error = 0;
    auto link = Open(server, error);
    ASSERT_NE(link, nullptr) << error;
    EXPECT_EQ(link->GetSpeed(), 38400u);
    EXPECT_TRUE(link->HasReader());

    // Every value once, 0xFF among them, which the wire must carry doubled and give back single.
    Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(link->Write(all), 0u);
    EXPECT_EQ(ReadAll(*link, all.size(), error), all);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(server.Data(), all);

    // The frame the unit speaks, asked for before the speed; no flow control.
    std::vector<Bytes> commands;
    for (const Telnet::Event& e : server.Events())
        if (e.verb == Telnet::kSb && e.option == Telnet::kOptionComPort) commands.push_back(e.payload);
    const std::vector<Bytes> expected = {{Telnet::kSetDataSize, 8},
                                         {Telnet::kSetParity, Telnet::kParityNone},
                                         {Telnet::kSetStopSize, Telnet::kStopBitsOne},
                                         {Telnet::kSetControl, Telnet::kControlNoFlow},
                                         {Telnet::kSetBaudRate, 0x00, 0x00, 0x96, 0x00}};
    EXPECT_EQ(commands, expected);
}

TEST(Rfc2217LinkTest, AServerOnAnIpv6AddressIsReachedByItsBracketedName) {
    CScriptedSerialServer server(true);
    if (!server.Listening()) GTEST_SKIP() << "this machine has no IPv6 loopback address";
    server.Run(GoodServer());
    DWORD error = 0;
    auto link = Open(server, error);
    ASSERT_NE(link, nullptr) << server.Name() << ": " << error;
    EXPECT_EQ(link->Server().Server(), server.Name().substr(std::string("rfc2217://").size()));
    EXPECT_EQ(link->GetSpeed(), 38400u);
}

TEST(Rfc2217LinkTest, ASpeedChangeReturnsOnlyOnceTheServerSaysTheLineRunsAtIt) {
    CScriptedSerialServer server;
    std::atomic<bool> answered{false};
    server.Run(GoodServer([&](CScriptedSerialServer& s) {
        Bytes speed;
        if (!s.WaitForCommand(Telnet::kSetBaudRate, &speed)) return;
        // A server that takes its time over the line: the change is not done before it answers.
        std::this_thread::sleep_for(300ms);
        answered = true;
        s.Answer(Telnet::kSetBaudRate, speed);
    }));
    DWORD error = 0;
    auto link = Open(server, error);
    ASSERT_NE(link, nullptr) << error;
    EXPECT_EQ(link->SetSpeed(9600), 0u);
    EXPECT_TRUE(answered) << "the change returned before the server had set the line";
    EXPECT_EQ(link->GetSpeed(), 9600u);
}

TEST(Rfc2217LinkTest, ASpeedChangeTheServerDoesNotAnswerOrRefusesFailsWithinItsBoundAndKeepsTheSpeed) {
    CScriptedSerialServer server;
    server.Run(GoodServer([](CScriptedSerialServer& s) {
        // The first change is answered only after the second went out, which the server then
        // refuses: it answers with the speed the line keeps.
        if (!s.WaitForCommand(Telnet::kSetBaudRate)) return;
        if (!s.WaitForCommand(Telnet::kSetBaudRate)) return;
        s.Answer(Telnet::kSetBaudRate, kSpeed9600);
        s.Answer(Telnet::kSetBaudRate, kSpeed38400);
        // A third is answered at once: the late answer is not taken for it.
        Bytes speed;
        if (s.WaitForCommand(Telnet::kSetBaudRate, &speed)) s.Answer(Telnet::kSetBaudRate, speed);
    }));
    DWORD error = 0;
    auto link = Open(server, error);
    ASSERT_NE(link, nullptr) << error;
    link->SetAnswerTimeout(400);
    const auto started = Clock::now();
    EXPECT_EQ(link->SetSpeed(9600), ERROR_SERIAL_SERVER_SILENT);
    EXPECT_LT(Clock::now() - started, 2s);
    EXPECT_EQ(link->GetSpeed(), 38400u);
    EXPECT_EQ(link->SetSpeed(19200), static_cast<DWORD>(EINVAL));
    EXPECT_EQ(link->GetSpeed(), 38400u);
    EXPECT_EQ(link->SetSpeed(4800), 0u);
    EXPECT_EQ(link->GetSpeed(), 4800u);
    EXPECT_EQ(link->GetDeviceGoneError(), 0u);
}

TEST(Rfc2217LinkTest, AServerThatClosesTheConnectionIsTheDeviceGoneAndThePortHearsOfItAtOnce) {
    CScriptedSerialServer server;
    std::atomic<bool> close{false};
    server.Run([&](CScriptedSerialServer& s) {
        s.Greet();
        if (!s.WaitForCommand(Telnet::kSetBaudRate)) return;
        s.Answer(Telnet::kSetBaudRate, kSpeed38400);
        s.SendData({0x41, 0x42});
        while (!close && !s.Stopping()) std::this_thread::sleep_for(1ms);
        s.Close();
    });
    CThreadLoop loop;
    CMessageLoopScope scope(loop);
    CRecordingWindow frame;
    DWORD error = 0;
    auto link = Open(server, error, PostSerialEventsTo(frame.GetHwnd()));
    ASSERT_NE(link, nullptr) << error;
    ASSERT_TRUE(loop.RunUntil([&] { return frame.Count(WM_SERIAL_EVENT) > 0; }, 10000));
    EXPECT_EQ(link->GetDeviceGoneError(), 0u);

    const size_t eventsBefore = frame.Count(WM_SERIAL_EVENT);
    close = true;
    ASSERT_TRUE(loop.RunUntil([&] { return frame.Count(WM_SERIAL_EVENT) > eventsBefore; }, 5000))
        << "no serial event for the lost server";
    EXPECT_EQ(link->GetDeviceGoneError(), static_cast<DWORD>(EIO));
    // What came before the loss is still handed out; the loss comes after it.
    EXPECT_EQ(ReadAll(*link, 2, error), (Bytes{0x41, 0x42}));
    std::uint8_t buffer[8];
    size_t n = 0;
    EXPECT_EQ(link->Read(buffer, n), static_cast<DWORD>(EIO));
    EXPECT_EQ(link->Write(Bytes{0x3D, 0x3B}), static_cast<DWORD>(EIO));
    EXPECT_EQ(link->SetSpeed(9600), static_cast<DWORD>(EIO));
    EXPECT_EQ(link->PurgeReceive(), static_cast<DWORD>(EIO));
}

TEST(Rfc2217LinkTest, APurgeDropsWhatArrivedAndAsksTheServerToDropWhatItHolds) {
    CScriptedSerialServer server;
    std::atomic<bool> sent{false};
    server.Run(GoodServer([&](CScriptedSerialServer& s) {
        s.SendData({1, 2, 3, 0xFF, 4});
        sent = true;
        Bytes which;
        if (s.WaitForCommand(Telnet::kPurgeData, &which) && which == Bytes{Telnet::kPurgeServerReceive})
            s.SendData({9});
    }));
    DWORD error = 0;
    auto link = Open(server, error);
    ASSERT_NE(link, nullptr) << error;
    ASSERT_TRUE(WaitFor([&] { return sent.load() && link->QueuedBytes() == 5; }));
    EXPECT_EQ(link->PurgeReceive(), 0u);
    // Only what the server sent after it took the purge.
    EXPECT_EQ(ReadAll(*link, 1, error), Bytes{9});
    std::this_thread::sleep_for(50ms);
    std::uint8_t buffer[8];
    size_t n = 0;
    EXPECT_EQ(link->Read(buffer, n), 0u);
    EXPECT_EQ(n, 0u);
}

// Each packet of a load is a purge, the packet and a one-byte answer. A server that answers the
// purge and then the unit's byte, without TCP_NODELAY, holds the byte until its answer to the
// purge is acknowledged: 40 ms of delayed ACK on every other packet, unless the link
// acknowledges at once.
TEST(Rfc2217LinkTest, APacketsAnswerIsNotHeldBackByTheServersCoalescing) {
    constexpr int kWarmUp = 10, kTimed = 30;
    CScriptedSerialServer server;
    server.Run(GoodServer([](CScriptedSerialServer& s) {
                   for (size_t i = 1; i <= kWarmUp + kTimed; ++i) {
                       if (!s.WaitForCommand(Telnet::kPurgeData) || !s.WaitForData(i)) return;
                       s.Answer(Telnet::kPurgeData, {Telnet::kPurgeServerReceive});
                       std::this_thread::sleep_for(1ms);  // the unit takes a moment over the packet
                       s.SendData({0x41});
                   }
               }),
               true);
    DWORD error = 0;
    auto link = Open(server, error);
    ASSERT_NE(link, nullptr) << error;
    Clock::time_point started;
    for (int i = 0; i < kWarmUp + kTimed; ++i) {
        if (i == kWarmUp) started = Clock::now();
        ASSERT_EQ(link->PurgeReceive(), 0u);
        ASSERT_EQ(link->Write(Bytes{0x10}), 0u);
        ASSERT_EQ(ReadAll(*link, 1, error), Bytes{0x41}) << "exchange " << i;
    }
    // At least 15 stalls of 40 ms without; a few ms per exchange with.
    EXPECT_LT(Clock::now() - started, 300ms);
}

struct FailedOpen {
    const char* what;
    std::function<void(CScriptedSerialServer&)> script;
    DWORD error;
};

class Rfc2217OpenTest : public ::testing::TestWithParam<FailedOpen> {};

TEST_P(Rfc2217OpenTest, EndsWithinTheBoundWithTheReason) {
    CScriptedSerialServer server;
    if (GetParam().script) server.Run(GetParam().script);
    DWORD error = 0;
    const auto started = Clock::now();
    auto link = Open(server, error, {}, 800);
    EXPECT_EQ(link, nullptr);
    EXPECT_EQ(error, GetParam().error);
    EXPECT_LT(Clock::now() - started, 3s);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Rfc2217OpenTest,
    ::testing::Values(
        // Accepts and never says a word.
        FailedOpen{"silent", [](CScriptedSerialServer& s) { s.Drain(); }, ERROR_SERIAL_SERVER_SILENT},
        // Agrees on the option but never sets the line.
        FailedOpen{"no_speed_answer",
                   [](CScriptedSerialServer& s) {
                       s.Greet();
                       s.Drain();
                   },
                   ERROR_SERIAL_SERVER_SILENT},
        // A plain telnet server.
        FailedOpen{"no_port_control",
                   [](CScriptedSerialServer& s) {
                       s.SendOption(Telnet::kDont, Telnet::kOptionComPort);
                       s.Drain();
                   },
                   ERROR_SERIAL_SERVER_NO_PORT_CONTROL},
        FailedOpen{"closes_at_once", [](CScriptedSerialServer& s) { s.Close(); }, static_cast<DWORD>(ECONNRESET)}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Rfc2217OpenTest, APortNobodyListensOnIsRefused) {
    DWORD port = 0;
    {
        CScriptedSerialServer closed;  // its port is free again once it is gone
        port = static_cast<DWORD>(std::stoul(closed.Name().substr(closed.Name().rfind(':') + 1)));
    }
    CRfc2217LinkFactory factory;
    DWORD error = 0;
    EXPECT_EQ(factory.Open("rfc2217://127.0.0.1:" + std::to_string(port), 0, error), nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ECONNREFUSED));
}

TEST(PortLinkFactoryTest, ChoosesTheLinkByTheNameAndNeverTriesANetworkNameAsADevice) {
    CScriptedSerialServer server;
    server.Run(GoodServer());
    CPortLinkFactory factory;
    DWORD error = 0;
    auto link = factory.Open(server.Name(), 0, error);
    ASSERT_NE(link, nullptr) << error;
    EXPECT_NE(dynamic_cast<CRfc2217Link*>(link.get()), nullptr);

    for (const char* bad : {"rfc2217://:4001", "rfc2217://host", "rfc2217://host:0", "rfc2217://host:70000"}) {
        EXPECT_EQ(factory.Open(bad, 0, error), nullptr) << bad;
        EXPECT_EQ(error, ERROR_BAD_PORT_NAME) << bad;
        EXPECT_EQ(factory.GetFailedStep(), 0u) << bad;
    }
    // Everything else is still a device.
    EXPECT_EQ(factory.Open("ttyNoSuchDevice99", 0, error), nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ENOENT));
}

}  // namespace
