/*
 * Works out which interface carries the machine's default route, and tells a listener when that
 * answer changes. A state read goes from the kernel's routing tables to one interface name, then
 * to that interface's addresses and its link type. A background thread waits on a netlink socket,
 * or on a timeout without one, and each wake-up that may mean a change leads to a fresh read
 * rather than an update from message contents. The thread and outside callers share the last
 * recorded state under a mutex, while an eventfd and a stop flag end the thread.
 */
#include "client/ReachabilityMonitor.h"

#include "kite/foundation/Log.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace inf {

namespace {

std::atomic<long long> g_pollIntervalMs{2000};

// The interface of the best default route in a /proc/net/route table.
std::string ipv4_default_interface()
{
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // header
    std::string best;
    unsigned long bestMetric = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
        if (!(fields >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) {
            continue;
        }
        unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        // A default route has an all-zero destination and mask. Flags are hexadecimal: "0003" has
        // RTF_UP (0x1) set and RTF_REJECT (0x200) clear, so it passes.
        if (dest != "00000000" || mask != "00000000" || (f & RTF_UP) == 0 || (f & RTF_REJECT) != 0) {
            continue;
        }
        unsigned long m = std::strtoul(metric.c_str(), nullptr, 10);
        // The lowest metric wins; on a tie the earlier line stays, because the comparison is
        // strict.
        if (best.empty() || m < bestMetric) {
            best = iface;
            bestMetric = m;
        }
    }
    return best;
}

std::string ipv6_default_interface()
{
    // Unlike the IPv4 table, this one has no header line, so the first line read is already a
    // route.
    std::ifstream in("/proc/net/ipv6_route");
    std::string line;
    std::string best;
    unsigned long bestMetric = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string dest, destLen, src, srcLen, next, metric, refcnt, use, flags, iface;
        if (!(fields >> dest >> destLen >> src >> srcLen >> next >> metric >> refcnt >> use >> flags >> iface)) {
            continue;
        }
        unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        if (destLen != "00" || dest != std::string(32, '0') || (f & RTF_UP) == 0 || (f & RTF_REJECT) != 0 ||
            iface == "lo") {
            continue;
        }
        // The metric is hexadecimal here but decimal in the IPv4 table: "00000400" means 1024.
        unsigned long m = std::strtoul(metric.c_str(), nullptr, 16);
        if (best.empty() || m < bestMetric) {
            best = iface;
            bestMetric = m;
        }
    }
    return best;
}

// The name becomes part of a path, so an empty one, one with a slash or one starting with a dot is
// refused. A uevent file that cannot be opened gives false, which the caller reports as Wifi.
bool is_wwan(const std::string& iface)
{
    if (iface.empty() || iface.find('/') != std::string::npos || iface[0] == '.') {
        return false;
    }
    std::ifstream in("/sys/class/net/" + iface + "/uevent");
    std::string line;
    while (std::getline(in, line)) {
        if (line == "DEVTYPE=wwan") {
            return true;
        }
    }
    return false;
}

std::string address_text(const sockaddr* addr)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
    } else if (addr->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text, sizeof text);
    }
    return text;
}

} // namespace

NetworkState read_network_state()
{
    NetworkState state;
    std::string iface = ipv4_default_interface();
    // The IPv6 table is consulted only when no IPv4 default route exists.
    if (iface.empty()) {
        iface = ipv6_default_interface();
    }
    if (iface.empty()) {
        return state;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return state;
    }
    bool usable = false;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_name == nullptr || iface != a->ifa_name || a->ifa_addr == nullptr) {
            continue;
        }
        int family = a->ifa_addr->sa_family;
        // getifaddrs also lists link-layer entries; skipping them means a link without an IP
        // address does not count as usable.
        if (family != AF_INET && family != AF_INET6) {
            continue;
        }
        if ((a->ifa_flags & IFF_UP) != 0 && (a->ifa_flags & IFF_RUNNING) != 0) {
            usable = true;
            state.addresses.push_back(address_text(a->ifa_addr));
        }
    }
    freeifaddrs(list);
    if (!usable) {
        state.addresses.clear();
        return state;
    }
    // States are compared as a whole, so a mere difference in listing order must not look like a
    // change.
    std::sort(state.addresses.begin(), state.addresses.end());
    state.interface = iface;
    state.status = is_wwan(iface) ? kReachableViaWWAN : kReachableViaWiFi;
    return state;
}

ReachabilityMonitor::ReachabilityMonitor(Listener listener, Source source)
    : listener_(std::move(listener)), source_(std::move(source))
{
}

ReachabilityMonitor::~ReachabilityMonitor()
{
    stop();
}

void ReachabilityMonitor::setPollInterval(std::chrono::milliseconds interval)
{
    // At least 1 ms: as a poll timeout, 0 would make the thread spin and a negative value would
    // make it wait forever.
    g_pollIntervalMs.store(std::max<long long>(1, interval.count()));
}

std::chrono::milliseconds ReachabilityMonitor::pollInterval()
{
    return std::chrono::milliseconds(g_pollIntervalMs.load());
}

bool ReachabilityMonitor::start(bool allowNetlink)
{
    if (thread_.joinable()) {
        return true;
    }
    // After a stop and a new start hasLast_ is still set, so a change that happened in between is
    // reported here, on the caller's thread.
    checkNow();
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        cpp_log("error", "reachability: eventfd failed: %s\n", std::strerror(errno));
        return false;
    }
    // Non-blocking, so that the draining loop in run ends with EAGAIN instead of waiting for
    // another message.
    int nl = allowNetlink ? socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE) : -1;
    if (nl >= 0) {
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                          RTMGRP_IPV6_ROUTE;
        if (bind(nl, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(nl);
            nl = -1;
        }
    }
    if (nl < 0 && allowNetlink) {
        cpp_log("inf", "reachability: no netlink route socket (%s), polling the interfaces\n", std::strerror(errno));
    }
    wakeFd_ = wake;
    // An earlier stop leaves the flag set; it must be cleared before the new thread first tests
    // it.
    stopRequested_.store(false);
    netlink_.store(nl >= 0);
    running_.store(true);
    try {
        // From here run owns nl and closes it, while wake stays with this object until stop. If
        // the thread cannot be created, both are closed below.
        thread_ = std::thread(&ReachabilityMonitor::run, this, nl, wake);
    } catch (const std::system_error& e) {
        cpp_log("error", "reachability: thread not started: %s\n", e.what());
        running_.store(false);
        netlink_.store(false);
        if (nl >= 0) {
            close(nl);
        }
        close(wake);
        wakeFd_ = -1;
        return false;
    }
    return true;
}

// The flag is set before the write, so the woken thread sees it, and the eventfd is closed only
// after the join, when nothing polls it any more. Must not be called from the listener on the
// monitor's thread, which would then join itself.
void ReachabilityMonitor::stop()
{
    if (!thread_.joinable()) {
        return;
    }
    stopRequested_.store(true);
    uint64_t one = 1;
    ssize_t written = write(wakeFd_, &one, sizeof one);
    (void)written;  // the flag alone ends the thread within one poll interval
    thread_.join();
    close(wakeFd_);
    wakeFd_ = -1;
    running_.store(false);
    netlink_.store(false);
}

void ReachabilityMonitor::checkNow()
{
    // Read outside the lock, so a slow source does not hold up other callers.
    NetworkState state = source_();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Addresses and interface count too: a new address on the same Wifi link calls the
        // listener with 2 again.
        if (hasLast_ && state == last_) {
            return;
        }
        bool first = !hasLast_;
        last_ = state;
        hasLast_ = true;
        if (first) {
            return;
        }
    }
    // Called with the mutex released, so the listener may itself call checkNow without
    // deadlocking.
    if (listener_) {
        listener_(state.status);
    }
}

void ReachabilityMonitor::run(int netlinkFd, int wakeFd)
{
    // With netlink the wait has no time limit; otherwise the interval is sampled once, and a later
    // setPollInterval does not affect this thread.
    int timeout = netlinkFd >= 0 ? -1 : static_cast<int>(pollInterval().count());
    alignas(nlmsghdr) char buffer[8192];
    while (!stopRequested_.load()) {
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {netlinkFd, POLLIN, 0}};
        int ready = poll(fds, netlinkFd >= 0 ? 2 : 1, timeout);
        if (stopRequested_.load() || (ready > 0 && (fds[0].revents & POLLIN) != 0)) {
            break;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            cpp_log("error", "reachability: poll failed: %s\n", std::strerror(errno));
            break;
        }
        if (netlinkFd >= 0) {
            // POLLERR counts as news as well, since a netlink socket reports a receive overflow
            // that way.
            if (ready == 0 || (fds[1].revents & (POLLIN | POLLERR)) == 0) {
                continue;
            }
            // The messages only say that something changed; the state is read anew.
            for (int i = 0; i < 4096; ++i) {
                ssize_t n = recv(netlinkFd, buffer, sizeof buffer, 0);
                // One change can produce many messages, so they are drained into a single read of
                // the state. ENOBUFS means that messages were lost, which does no harm here, and
                // the bounded loop lets checkNow run even under a steady stream.
                if (n < 0 && errno != EINTR && errno != ENOBUFS) {
                    break;  // drained (EAGAIN) or failed
                }
            }
        }
        // When polling, a plain timeout (ready == 0) also arrives here.
        checkNow();
    }
    if (netlinkFd >= 0) {
        close(netlinkFd);
    }
}

} // namespace inf
