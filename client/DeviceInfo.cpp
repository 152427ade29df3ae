/*
 * Answers questions about the machine, its network interface and its identity, and passes
 * reachability changes on to the main thread. The interface name and screen bounds are
 * process-wide settings under one mutex, and address lookups go through current_interface to
 * decide which interface they are about. The vendor id is read from its file, checked, and made
 * and stored anew when the file holds no valid one. A change of reachability travels from the
 * monitor through post_reachability_status and a scheduler job to Info::reachabilityChanged, which
 * hands on a word for it. The system_ functions at the end are thin entry points over these.
 */
#include "client/DeviceInfo.h"

#include "client/InfScheduler.h"
#include "client/NativeModules.h"
#include "client/ReachabilityMonitor.h"
#include "client/Socket.h"

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RegularFile.h"
#include "kite/foundation/StringUtils.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace inf {

namespace {

// Guards the interface name and the screen bounds; the idle timer flag is atomic and does without
// it.
std::mutex g_settingsMutex;
std::string g_interfaceName;
double g_screenWidth = 1136;
double g_screenHeight = 640;
// Kept outside Device because shareDevice returns a new object each time, so a member would lose
// the setting.
std::atomic<bool> g_idleTimerDisabled{false};

// The platform console: diagnostic lines that nothing reads back.
void console(const char* format, ...) __attribute__((format(printf, 1, 2)));
void console(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = kite::StringUtils::vformat(format, args);
    va_end(args);
    kite::writeOutput(text + "\n");
}

std::string current_interface()
{
    // A configured name wins, and the network state is read only without one. The result can still
    // be empty, which callers must test for.
    std::string name = Info::interfaceName();
    if (name.empty()) {
        name = read_network_state().interface;
    }
    return name;
}

// Accepts exactly the form new_uuid writes: 36 characters, dashes at 8, 13, 18 and 23, upper-case
// hex digits elsewhere. A lower-case id is refused, so getIDFV treats a file holding one as having
// no id.
bool is_uuid(const std::string& text)
{
    if (text.size() != 36) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

std::string new_uuid()
{
    unsigned char b[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked for, so each round continues at b + got. An
    // error gives an empty string instead of a partly random id.
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n <= 0) {
            return std::string();
        }
        got += static_cast<size_t>(n);
    }
    // Only the high four bits change: 0xAB becomes 0x4B.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    // Only the top two bits change: 0xFF becomes 0xBF, so the first digit of the fourth group is
    // 8, 9, A or B.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // 32 hex digits, 4 dashes and the terminator make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// The first line of a small file inside the writable directory; a link is
// followed only to a target inside it, and anything but a regular file is
// left unread (a FIFO does not block the open).
std::string read_small_file(const std::string& root, const std::string& name)
{
    kite::PathBeneath where;
    std::string why;
    if (!where.open(root, name, false, why)) {
        return std::string();
    }
    int fd = kite::openRegularFileForReadingAt(where.dirFd(), where.name());
    if (fd < 0) {
        return std::string();
    }
    // Enough for the 36 characters of an id and its line end in a single read. Longer text is cut
    // at 64 bytes and then fails is_uuid.
    char buffer[64];
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n <= 0) {
        return std::string();
    }
    std::string text(buffer, static_cast<size_t>(n));
    // store_vendor_id ends the id with a newline; left in place, it would make 37 characters and
    // is_uuid would refuse the id.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Replaces the id file (or its target inside the directory) with the id.
bool store_vendor_id(const std::string& root, const std::string& name, const std::string& id)
{
    kite::FileReplacement out(root, name, "getIDFV", 0600, kite::FileReplacement::Mode::REPLACE);
    std::string line = id + "\n";
    // The commit is reached only after the whole line was written.
    return out.write(line.data(), line.size()) && out.commit();
}

} // namespace

Info* Info::shareInfo()
{
    static Info* instance = new Info();
    return instance;
}

// Constructor and destructor are defined here because the header only declares
// ReachabilityMonitor, and unique_ptr needs the complete type to delete it.
Info::Info() = default;
Info::~Info() = default;

void Info::setInterfaceName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_interfaceName = name;
}

std::string Info::interfaceName()
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_interfaceName;
}

void Info::setScreenBounds(double width, double height)
{
    // Both values change under one lock, so getResolution cannot pair the width of one call with
    // the height of another.
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_screenWidth = width;
    g_screenHeight = height;
}

std::string Info::getOperators()
{
    console("getOperators:%s", "none");
    return "none";
}

std::string Info::getOS()
{
    utsname u;
    std::string version = uname(&u) == 0 ? u.release : "";
    console("systemVersion:%s", version.c_str());
    return version;
}

std::string Info::getNetInfo()
{
    int status = read_network_state().status;
    std::string type = "none";
    if (status == kReachableViaWiFi) {
        type = "wifi";
        console("用的网络是wifi");
    } else if (status == kReachableViaWWAN) {
        type = "3g";
        console("用的网络是3G");
    } else {
        console("没有可用的网络");
    }
    return type;
}

std::string Info::getName()
{
    utsname u;
    std::string machine = uname(&u) == 0 ? u.machine : "";
    console("deviceString:%s", machine.c_str());
    return machine;
}

std::string Info::getResolution()
{
    double width;
    double height;
    {
        // Copies the pair and releases the lock before formatting and printing.
        std::lock_guard<std::mutex> lock(g_settingsMutex);
        width = g_screenWidth;
        height = g_screenHeight;
    }
    char text[64];
    // Height comes first and fractions are dropped: the default bounds give "640*1136".
    std::snprintf(text, sizeof text, "%lld*%lld", static_cast<long long>(height), static_cast<long long>(width));
    console("typesub:%s", text);
    return text;
}

std::string Info::getMac()
{
    std::string name = current_interface();
    const char* failure = nullptr;
    std::string mac;
    // Checked before the list is read, so that an unknown interface is logged differently from one
    // that has no link-level address.
    if (name.empty() || if_nametoindex(name.c_str()) == 0) {
        failure = "if_nametoindex failure";
    } else {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) {
            failure = "getifaddrs failure";
        } else {
            for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
                if (a->ifa_name == nullptr || name != a->ifa_name || a->ifa_addr == nullptr ||
                    a->ifa_addr->sa_family != AF_PACKET) {
                    continue;
                }
                const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
                // The first AF_PACKET entry of the interface decides. If its address is not six
                // bytes long, mac stays empty and the failure below is reported.
                if (link->sll_halen == 6) {
                    const unsigned char* b = link->sll_addr;
                    char text[18];
                    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4],
                                  b[5]);
                    mac = text;
                }
                break;
            }
            freeifaddrs(list);
            if (mac.empty()) {
                failure = "link-level address missing";
            }
        }
    }
    if (failure != nullptr) {
        cpp_log("error", "getMac[%s]: %s\n", name.c_str(), failure);
        console("macstring:%s", failure);
        return std::string();
    }
    console("macstring:%s", mac.c_str());
    return mac;
}

std::string Info::getIp()
{
    std::string name = current_interface();
    std::string address = "error";
    ifaddrs* list = nullptr;
    if (!name.empty() && getifaddrs(&list) == 0) {
        // There is no break, so a later match replaces an earlier one. Loopback addresses count
        // here, unlike in interface_first_ipv4.
        for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
            if (a->ifa_name != nullptr && name == a->ifa_name && a->ifa_addr != nullptr &&
                a->ifa_addr->sa_family == AF_INET) {
                char text[INET_ADDRSTRLEN] = "";
                inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
                address = text;
            }
        }
        freeifaddrs(list);
    }
    console("address:%s", address.c_str());
    return address;
}

std::string Info::getAid()
{
    console("adId:%s", "");
    return std::string();
}

std::string Info::getIDFV()
{
    std::string root = kite::FileUtils::getInstance()->getWritablePath();
    std::string path = root + kVendorIdFile;
    std::string id = read_small_file(root, kVendorIdFile);
    // A valid id in the file wins over the cached one. The cached id serves only for the path it
    // came from, so another writable directory gets its own id.
    if (!is_uuid(id)) {
        // Keep one id for the whole run even when the file went away or cannot be written.
        id = (path == vendorIdPath_ && !vendorId_.empty()) ? vendorId_ : new_uuid();
        if (!id.empty() && !store_vendor_id(root, kVendorIdFile, id)) {
            cpp_log("error", "getIDFV: cannot store the vendor id in %s\n", path.c_str());
        }
    }
    // Remembered even when storing failed, so the next call for this path returns the same id. An
    // empty id is not reused, and the next call tries to make one again.
    vendorIdPath_ = path;
    vendorId_ = id;
    console("idfv:%s", id.c_str());
    return id;
}

void Info::listenConnectEvent()
{
    // stopListening keeps the monitor object, so listening again restarts the same one.
    if (!monitor_) {
        monitor_ = std::make_unique<ReachabilityMonitor>(&post_reachability_status);
    }
    monitor_->start();
}

void Info::stopListening()
{
    if (monitor_) {
        monitor_->stop();
    }
}

void Info::reachabilityChanged(int status)
{
    const char* text = "";
    if (status == kNotReachable) {
        text = "None";
    } else if (status == kReachableViaWiFi) {
        text = "Wifi";
    } else if (status == kReachableViaWWAN) {
        text = "WWAN";
    }
    notify_reachability_changed(text);
}

void post_reachability_status(int status)
{
    // The status is captured by value because the job runs after this function has returned.
    auto job = [status](std::string&) { Info::shareInfo()->reachabilityChanged(status); };
    InfScheduler::getInstance()->post("reachabilityChanged", new CExecuteTemplate<decltype(job)>(std::move(job)));
}

void Device::setAuto()
{
    g_idleTimerDisabled.store(false);
}

void Device::setForbid()
{
    g_idleTimerDisabled.store(true);
}

bool Device::idleTimerDisabled()
{
    return g_idleTimerDisabled.load();
}

std::string interface_first_ipv4()
{
    std::string name = current_interface();
    std::string address;
    ifaddrs* list = nullptr;
    // Either way out leaves no list behind that would need freeing.
    if (name.empty() || getifaddrs(&list) != 0) {
        return address;
    }
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_name == nullptr || name != a->ifa_name || a->ifa_addr == nullptr ||
            a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        address = text;
        break;
    }
    freeifaddrs(list);
    return address;
}

} // namespace inf

std::string system_net_info()
{
    return inf::Info::shareInfo()->getNetInfo();
}

std::string system_get_ip()
{
    // Unlike Info::getIp, this gives the scripts an empty string rather than "error" when there is
    // no address.
    return inf::interface_first_ipv4();
}

void system_setforbid()
{
    inf::Device::shareDevice().setForbid();
}

void system_setauto()
{
    inf::Device::shareDevice().setAuto();
}
