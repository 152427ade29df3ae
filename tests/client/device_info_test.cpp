// Device and network facts read from this machine (checked for form), the
// vendor id kept in the writable directory, and reachability changes injected
// through the monitor's entry point and seen by the scripts and the connection.

#include "native_modules_fixture.h"

#include "client/DeviceInfo.h"
#include "client/InfScheduler.h"
#include "client/ReachabilityMonitor.h"
#include "client/Socket.h"
#include "support/FakeGameServer.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <regex>
#include <sys/stat.h>
#include <sys/utsname.h>

namespace fs = std::filesystem;

using kite_test::FakeGameServer;

namespace {

const std::regex kUuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
const std::regex kMac("([0-9A-F]{2}:){5}[0-9A-F]{2}");
const std::regex kIPv4("([0-9]{1,3}\\.){3}[0-9]{1,3}");

std::atomic<int64_t> g_now{1000}; // seconds
std::chrono::microseconds fakeClock()
{
    return std::chrono::seconds(g_now.load());
}

} // namespace

class DeviceInfoTest : public NativeModulesTest {
protected:
    void SetUp() override
    {
        NativeModulesTest::SetUp();
        inf::InfScheduler::getInstance()->update(0);
        run("events = {} EventMgr = { dispatch = function(e, s) events[#events + 1] = e .. ':' .. s end }");
        testing::internal::CaptureStdout();  // the platform console lines
    }
    void TearDown() override
    {
        std::string console = testing::internal::GetCapturedStdout();
        if (HasFailure()) {
            std::fprintf(stderr, "console output of the failed test:\n%s", console.c_str());
        }
        // A test that stopped early leaves no connection thread or clock behind.
        net::shutdown();
        net::set_clock(nullptr);
        net::set_poll_interval(std::chrono::milliseconds(100));
        inf::ReachabilityMonitor::setPollInterval(std::chrono::milliseconds(2000));
        inf::Info::setInterfaceName("");
        inf::Info::setScreenBounds(1136, 640);
        inf::InfScheduler::getInstance()->update(0);
        NativeModulesTest::TearDown();
    }

    // One frame of the job queue.
    void tick() { inf::InfScheduler::getInstance()->update(0); }
};

TEST_F(DeviceInfoTest, DeviceInfoHasItsTenFactsInTheirForms)
{
    run("info = system.device_info() n = 0 for k, v in pairs(info) do n = n + 1 end");
    EXPECT_EQ(eval("n"), "10");
    const char* keys[] = {"device_operators", "device_os_ver", "device_net_info", "device_name", "device_resolution",
                          "device_mac",       "device_ip",     "device_idfa",     "device_idfv", "device_code"};
    for (const char* key : keys) {
        EXPECT_EQ(eval(std::string("type(info.") + key + ")"), "string") << key;
    }
    utsname u;
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(eval("info.device_operators"), "none");
    EXPECT_EQ(eval("info.device_os_ver"), u.release);
    EXPECT_EQ(eval("info.device_name"), u.machine);
    EXPECT_EQ(eval("info.device_resolution"), "640*1136");
    EXPECT_EQ(eval("info.device_idfa"), "");
    EXPECT_TRUE(std::regex_match(eval("info.device_idfv"), kUuid)) << eval("info.device_idfv");
    EXPECT_EQ(eval("info.device_code == info.device_idfv"), "true");

    std::string mac = eval("info.device_mac");
    EXPECT_TRUE(mac.empty() || std::regex_match(mac, kMac)) << mac;
    std::string ip = eval("info.device_ip");
    EXPECT_TRUE(ip == "error" || std::regex_match(ip, kIPv4)) << ip;
    std::string net = eval("system.net_info()");
    EXPECT_TRUE(net == "none" || net == "wifi" || net == "3g") << net;
    EXPECT_EQ(eval("info.device_net_info"), net);
    std::string first = eval("system.getIP()");
    EXPECT_TRUE(first.empty() || std::regex_match(first, kIPv4)) << first;

    // What the machine says agrees with itself: a default route gives a status
    // and the addresses of its interface.
    inf::NetworkState state = inf::read_network_state();
    EXPECT_EQ(net, state.status == inf::kNotReachable ? "none" : state.status == inf::kReachableViaWWAN ? "3g" : "wifi");
    EXPECT_EQ(state.interface.empty(), state.status == inf::kNotReachable);
    if (!state.interface.empty() && ip != "error") {
        EXPECT_NE(std::find(state.addresses.begin(), state.addresses.end(), ip), state.addresses.end());
    }
}

TEST_F(DeviceInfoTest, ResolutionIsHeightTimesWidthOfTheScreenBounds)
{
    inf::Info::setScreenBounds(568, 320);
    EXPECT_EQ(inf::Info::shareInfo()->getResolution(), "320*568");
    inf::Info::setScreenBounds(320.9, 568.5);
    EXPECT_EQ(inf::Info::shareInfo()->getResolution(), "568*320");
}

TEST_F(DeviceInfoTest, TheInterfaceIsASetting)
{
    inf::Info* info = inf::Info::shareInfo();
    inf::Info::setInterfaceName("lo");
    EXPECT_EQ(info->getIp(), "127.0.0.1");
    EXPECT_EQ(eval("system.getIP()"), "");  // loopback interfaces do not count
    EXPECT_EQ(info->getMac(), "00:00:00:00:00:00");
    logs();

    // A failure is logged, never handed over as if it were an address.
    inf::Info::setInterfaceName("kitenone0");
    EXPECT_EQ(eval("system.device_info().device_mac"), "");
    EXPECT_EQ(logs(), "error|getMac[kitenone0]: if_nametoindex failure\n");
    EXPECT_EQ(info->getIp(), "error");
    EXPECT_EQ(eval("system.getIP()"), "");
}

TEST_F(DeviceInfoTest, VendorIdIsMadeOnceAndKeptInTheWritableDirectory)
{
    inf::Info* info = inf::Info::shareInfo();
    std::string file = writable + inf::Info::kVendorIdFile;
    std::string id = info->getIDFV();
    ASSERT_TRUE(std::regex_match(id, kUuid)) << id;
    EXPECT_EQ(slurp(file), id + "\n");
    EXPECT_EQ(info->getIDFV(), id);

    // Kept for the run when the file goes away; written back.
    run("writable.unlink('.vendor_id')");
    EXPECT_EQ(info->getIDFV(), id);
    EXPECT_EQ(slurp(file), id + "\n");

    // A stored id is taken as it is; a damaged one is replaced.
    spit(file, "0A1B2C3D-0000-4000-8000-0123456789AB\n");
    EXPECT_EQ(info->getIDFV(), "0A1B2C3D-0000-4000-8000-0123456789AB");
    spit(file, "not a uuid");
    std::string replaced = info->getIDFV();
    EXPECT_TRUE(std::regex_match(replaced, kUuid)) << replaced;
    EXPECT_EQ(slurp(file), replaced + "\n");

    // Another install (another writable directory) has another id.
    std::string other = base + "/w2/";
    kite::FileUtilsLinux::setWritableDirectory(other);
    std::string second = info->getIDFV();
    EXPECT_TRUE(std::regex_match(second, kUuid));
    EXPECT_NE(second, replaced);
    kite::FileUtilsLinux::setWritableDirectory(writable);
}

TEST_F(DeviceInfoTest, VendorIdNeverBlocksOnAFifoAndIsReadThroughALinkInside)
{
    inf::Info* info = inf::Info::shareInfo();
    const std::string file = writable + inf::Info::kVendorIdFile;
    const std::string stored = "0A1B2C3D-0000-4000-8000-0123456789AB";

    // A FIFO under the name (or under an old temporary name) neither blocks
    // nor is replaced: the run gets an id of its own, and the error is logged.
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((file + ".tmp").c_str(), 0600), 0);
    const std::string minted = info->getIDFV();
    EXPECT_TRUE(std::regex_match(minted, kUuid)) << minted;
    EXPECT_TRUE(fs::is_fifo(file));
    EXPECT_NE(logs().find("cannot write " + file + ": a FIFO"), std::string::npos);
    EXPECT_EQ(info->getIDFV(), minted);  // the same for the whole run
    fs::remove(file);
    fs::remove(file + ".tmp");

    // A link to a file inside the directory is read (and the id kept).
    fs::create_directories(writable + "ids");
    spit(writable + "ids/real", stored + "\n");
    fs::create_symlink("ids/real", file);
    EXPECT_EQ(info->getIDFV(), stored);
    EXPECT_TRUE(fs::is_symlink(file));
    fs::remove(file);

    // A link leading out is neither read nor replaced.
    spit(outside + "id", "0A1B2C3D-0000-4000-8000-FFFFFFFFFFFF\n");
    fs::create_symlink(outside + "id", file);
    const std::string own = info->getIDFV();
    EXPECT_NE(own, "0A1B2C3D-0000-4000-8000-FFFFFFFFFFFF");
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(slurp(outside + "id"), "0A1B2C3D-0000-4000-8000-FFFFFFFFFFFF\n");
    fs::remove(file);

    // A stale temporary file changes nothing: the stored id stays.
    spit(file, stored + "\n");
    spit(file + ".tmp", "junk");
    EXPECT_EQ(info->getIDFV(), stored);
    EXPECT_EQ(info->getIDFV(), stored);
    EXPECT_EQ(slurp(file), stored + "\n");
}

TEST_F(DeviceInfoTest, InjectedReachabilityChangesReachTheConnectionAndTheScripts)
{
    struct Case {
        int status;
        const char* text;
    };
    const Case cases[] = {{inf::kNotReachable, "None"},
                          {inf::kReachableViaWWAN, "WWAN"},
                          {inf::kReachableViaWiFi, "Wifi"},
                          {7, ""}};
    for (const Case& c : cases) {
        int generation = net::reachability_generation.load();
        inf::post_reachability_status(c.status);
        EXPECT_EQ(net::reachability_generation.load(), generation);  // nothing before the main thread's tick
        tick();
        EXPECT_EQ(net::reachability_generation.load(), generation + 1);
        EXPECT_EQ(eval("#events"), "0");  // the scripts hear of it on the following frame
        tick();
        EXPECT_EQ(eval("events[1]"), std::string("reachabilityChanged:") + c.text);
        run("events = {}");
    }
    std::string log = logs();
    EXPECT_NE(log.find("inf|_inf_scheduler: inf::reachabilityChanged()\n"), std::string::npos) << log;
    EXPECT_NE(log.find("inf|_inf_scheduler: inf::EventMgr.dispatch()\n"), std::string::npos) << log;
}

TEST_F(DeviceInfoTest, AnInjectedChangeMakesTheConnectionReconnect)
{
    FakeGameServer server;
    ASSERT_TRUE(server.ok());
    g_now.store(1000);
    net::set_clock(fakeClock);
    net::set_poll_interval(std::chrono::milliseconds(1));
    net::connect("127.0.0.1", server.port());
    ASSERT_TRUE(FakeGameServer::waitFor([] { return net::stats().connected; }));
    // The client is connected once the handshake is done, which can be before
    // the server's thread has taken the connection: wait for the server's count.
    ASSERT_TRUE(server.waitForClients(1));
    ASSERT_EQ(server.accepted(), 1u);

    g_now.store(1009);  // past the wait between attempts
    std::thread([] { inf::post_reachability_status(inf::kReachableViaWiFi); }).join();
    bool reconnected = FakeGameServer::waitFor([&] {
        tick();
        return server.accepted() == 2u && eval("events[1]") == "reachabilityChanged:Wifi";
    });
    EXPECT_TRUE(reconnected) << server.accepted() << " connections, events[1] " << eval("tostring(events[1])");
}

TEST_F(DeviceInfoTest, TheMonitorReportsOnlyChanges)
{
    inf::NetworkState state{inf::kReachableViaWiFi, "eth9", {"10.0.0.2"}};
    std::vector<int> reported;
    inf::ReachabilityMonitor monitor([&](int status) { reported.push_back(status); }, [&] { return state; });
    monitor.checkNow();  // the first reading is only recorded
    monitor.checkNow();
    EXPECT_TRUE(reported.empty());
    state.addresses = {"10.0.0.3"};  // a new address on the same link
    monitor.checkNow();
    state = {inf::kNotReachable, "", {}};
    monitor.checkNow();
    monitor.checkNow();
    state = {inf::kReachableViaWWAN, "wwan0", {"10.1.0.1"}};
    monitor.checkNow();
    EXPECT_EQ(reported, (std::vector<int>{inf::kReachableViaWiFi, inf::kNotReachable, inf::kReachableViaWWAN}));
}

TEST_F(DeviceInfoTest, TheMonitorThreadStartsAndStops)
{
    {
        inf::ReachabilityMonitor monitor([](int) {});
        ASSERT_TRUE(monitor.start());
        EXPECT_TRUE(monitor.running());
        EXPECT_TRUE(monitor.start());  // a second start changes nothing
        monitor.stop();
        EXPECT_FALSE(monitor.running());
        EXPECT_FALSE(monitor.usingNetlink());
        monitor.stop();
        ASSERT_TRUE(monitor.start());  // and it can run again
        EXPECT_TRUE(monitor.running());
    }  // the destructor joins
    inf::Info::shareInfo()->listenConnectEvent();
    inf::Info::shareInfo()->listenConnectEvent();
    inf::Info::shareInfo()->stopListening();
    EXPECT_EQ(logs().find("error|reachability"), std::string::npos);
}

TEST_F(DeviceInfoTest, ThePollingMonitorReportsChangesFromItsThread)
{
    std::mutex mutex;
    inf::NetworkState state{inf::kReachableViaWiFi, "eth9", {"10.0.0.2"}};
    std::atomic<int> last{-1};
    std::atomic<int> count{0};
    std::atomic<int> readings{0};
    inf::ReachabilityMonitor::setPollInterval(std::chrono::milliseconds(1));
    inf::ReachabilityMonitor monitor(
        [&](int status) {
            last.store(status);
            count.fetch_add(1);
        },
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            readings.fetch_add(1);
            return state;
        });
    ASSERT_TRUE(monitor.start(false));
    EXPECT_FALSE(monitor.usingNetlink());
    // The first reading is only recorded: the change must come after it.
    ASSERT_TRUE(FakeGameServer::waitFor([&] { return readings.load() >= 1; }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        state = {inf::kNotReachable, "", {}};
    }
    EXPECT_TRUE(FakeGameServer::waitFor([&] { return count.load() == 1; }));
    EXPECT_EQ(last.load(), inf::kNotReachable);
    monitor.stop();
    EXPECT_EQ(count.load(), 1);
}
