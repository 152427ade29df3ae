// The reachability monitor against a real routing table: a child process
// moves into a network namespace of its own (only a loopback link, down, and
// no default route), reads the state there, then changes it through the
// kernel (loopback up, a default route through it) while the monitor listens
// on its netlink socket. Nothing outside the namespace is touched. Where
// namespaces cannot be made (no rights), the test is skipped.

#include "client/ReachabilityMonitor.h"
#include "support/FakeGameServer.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using kite_test::FakeGameServer;

// Set only in coverage builds: the child ends with _exit and writes its counts itself.
extern "C" void __gcov_dump(void) __attribute__((weak));

namespace {

[[noreturn]] void endChild(int code)
{
    if (__gcov_dump != nullptr) {
        __gcov_dump();
    }
    _exit(code);
}

bool loopbackUp()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

bool defaultRouteThroughLoopback()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    rtentry route{};
    auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
    dst->sin_family = AF_INET;
    mask->sin_family = AF_INET;
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    bool ok = fd >= 0 && ::ioctl(fd, SIOCADDRT, &route) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

std::string describe(const inf::NetworkState& s)
{
    std::string out = std::to_string(s.status) + " '" + s.interface + "'";
    for (const std::string& a : s.addresses) {
        out += " " + a;
    }
    return out;
}

// Runs in the child, inside its own network namespace; each line is one
// observation for the parent to check.
std::string observeInNamespace()
{
    std::ostringstream out;
    out << "start " << describe(inf::read_network_state()) << "\n";

    std::mutex mutex;
    std::vector<int> reported;
    std::atomic<int> readings{0};
    inf::ReachabilityMonitor monitor(
        [&](int status) {
            std::lock_guard<std::mutex> lock(mutex);
            reported.push_back(status);
        },
        [&] {
            readings.fetch_add(1);
            return inf::read_network_state();
        });
    out << "started " << monitor.start() << " netlink " << monitor.usingNetlink() << "\n";

    // A link change is heard and the state read again; with no default route
    // it is still unreachable, so nothing is reported.
    int before = readings.load();
    out << "loopback up " << loopbackUp() << "\n";
    out << "read again " << FakeGameServer::waitFor([&] { return readings.load() > before; }) << "\n";
    out << "now " << describe(inf::read_network_state()) << "\n";

    // A default route makes the loopback link the way out: reported.
    out << "route " << defaultRouteThroughLoopback() << "\n";
    bool heard = FakeGameServer::waitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !reported.empty();
    });
    monitor.stop();
    out << "reported " << heard;
    for (int status : reported) {
        out << " " << status;
    }
    out << "\n";
    inf::NetworkState last = inf::read_network_state();
    bool hasV4 = std::find(last.addresses.begin(), last.addresses.end(), "127.0.0.1") != last.addresses.end();
    out << "last " << last.status << " '" << last.interface << "' 127.0.0.1 " << hasV4 << "\n";
    return out.str();
}

} // namespace

TEST(ReachabilityMonitor, FollowsTheRoutingTableOfItsNetworkNamespace)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        // Root makes the namespace directly; anyone else through a user
        // namespace of their own, which gives the rights inside it.
        if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            endChild(77);
        }
        std::string result = observeInNamespace();
        size_t at = 0;
        while (at < result.size()) {
            ssize_t n = ::write(fds[1], result.data() + at, result.size() - at);
            if (n <= 0) {
                break;
            }
            at += static_cast<size_t>(n);
        }
        endChild(0);
    }
    ::close(fds[1]);
    std::string result;
    char chunk[512];
    for (;;) {
        ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n > 0) {
            result.append(chunk, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status)) << result;
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no network namespace can be made here";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0) << result;
    EXPECT_EQ(result,
              "start 0 ''\n"
              "started 1 netlink 1\n"
              "loopback up 1\n"
              "read again 1\n"
              "now 0 ''\n"
              "route 1\n"
              "reported 1 2\n"
              "last 2 'lo' 127.0.0.1 1\n");
}
