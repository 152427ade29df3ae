#include "kite/platform/FileUtilsLinux.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/foundation/RegularFile.h"

#include <plist/plist.h>
#include <xxhash.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace kite {

namespace {

std::mutex g_settingsMutex;
std::string g_bundleRoot;        // absolute; empty until set or first needed
std::string g_writableOverride;  // as set; empty means the default

std::string withSlash(std::string path)
{
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path;
}

std::string absoluteDir(const std::string& dir)
{
    std::error_code ec;
    fs::path p = dir.empty() ? fs::current_path(ec) : fs::absolute(dir, ec);
    if (ec) {
        p = dir.empty() ? fs::path(".") : fs::path(dir);
    }
    return withSlash(p.lexically_normal().string());
}

// The folder under which every bundle's default writable directory lies.
std::string dataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return withSlash(xdg) + "kite/";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return withSlash(home) + ".local/share/kite/";
    }
    std::error_code ec;
    return withSlash(fs::temp_directory_path(ec).string()) + "kite/";
}

bool exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

// Binary property lists refer to their objects by index, so one object can
// be the child of many parents, and nothing bounds the nesting. libplist
// expands every reference into a node of its own and recurses once per
// level: a few hundred kilobytes can ask for gigabytes or run the stack out.
// The object graph is therefore walked once (without recursion) before the
// bytes are parsed. XML lists have no references and are parsed iteratively.
enum class BinaryScan { Ok, Malformed, TooLarge };

// About what one expanded node costs in memory, before its text or data.
constexpr uint64_t kExpandedNodeCost = 64;

bool isBinaryPlist(const std::string& bytes)
{
    return bytes.size() >= 8 && bytes.compare(0, 8, "bplist00") == 0;
}

uint64_t readBigEndian(const unsigned char* p, unsigned n)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

BinaryScan scanBinaryPlist(const std::string& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    if (size < 8 + 32) {
        return BinaryScan::Malformed;
    }
    const unsigned char* trailer = data + size - 32;
    const unsigned offsetSize = trailer[6];
    const unsigned refSize = trailer[7];
    const uint64_t numObjects = readBigEndian(trailer + 8, 8);
    const uint64_t rootIndex = readBigEndian(trailer + 16, 8);
    const uint64_t tableOffset = readBigEndian(trailer + 24, 8);
    const uint64_t tableEnd = size - 32;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || numObjects == 0 ||
        rootIndex >= numObjects || tableOffset < 8 || tableOffset >= tableEnd ||
        numObjects > (tableEnd - tableOffset) / offsetSize) {
        return BinaryScan::Malformed;
    }
    const uint64_t cap = FileUtilsLinux::kMaxPropertyListExpandedBytes;

    // Object bodies lie between the header and the offset table.
    auto objectStart = [&](uint64_t index, uint64_t& pos) {
        pos = readBigEndian(data + tableOffset + index * offsetSize, offsetSize);
        return pos >= 8 && pos < tableOffset;
    };
    // The count in the marker's low nibble, or in the integer object after it.
    auto readCount = [&](uint64_t& pos, uint64_t& count) {
        const unsigned nibble = data[pos] & 0x0F;
        ++pos;
        if (nibble != 0x0F) {
            count = nibble;
            return true;
        }
        if (pos >= tableOffset || (data[pos] & 0xF0) != 0x10 || (data[pos] & 0x0F) > 3) {
            return false;
        }
        const unsigned width = 1u << (data[pos] & 0x0F);
        ++pos;
        if (width > tableOffset - pos) {
            return false;
        }
        count = readBigEndian(data + pos, width);
        pos += width;
        return true;
    };

    enum : uint8_t { kNew, kOpen, kDone };
    std::vector<uint8_t> state(static_cast<size_t>(numObjects), kNew);
    std::vector<uint64_t> cost(static_cast<size_t>(numObjects), 0);
    struct Frame {
        uint64_t index;
        uint64_t refs;   // position of the first child reference
        uint64_t count;  // child references (keys and values of a dictionary)
        uint64_t next;
        uint64_t cost;
    };
    std::vector<Frame> stack;

    enum class Visit { Done, Pushed, Bad, Big };
    // A leaf or an object already walked gives its cost at once; a container
    // met for the first time is pushed.
    auto visit = [&](uint64_t index, uint64_t& out) {
        if (index >= numObjects || state[index] == kOpen) {
            return Visit::Bad;  // out of range, or a cycle
        }
        if (state[index] == kDone) {
            out = cost[index];
            return Visit::Done;
        }
        uint64_t pos = 0;
        if (!objectStart(index, pos)) {
            return Visit::Bad;
        }
        const unsigned type = data[pos] >> 4;
        uint64_t payload = 0;
        if (type == 0x4 || type == 0x5 || type == 0x6 || type == 0x7 || type == 0xA || type == 0xC ||
            type == 0xD) {
            uint64_t count = 0;
            if (!readCount(pos, count) || count > size) {
                return Visit::Bad;
            }
            if (type >= 0xA) {
                const uint64_t refs = type == 0xD ? count * 2 : count;
                if (refs > (tableOffset - pos) / refSize) {
                    return Visit::Bad;
                }
                // Containers at depths 0 .. kMaxPropertyListDepth are read.
                if (stack.size() > static_cast<size_t>(FileUtilsLinux::kMaxPropertyListDepth)) {
                    return Visit::Big;
                }
                state[index] = kOpen;
                stack.push_back({index, pos, refs, 0, kExpandedNodeCost});
                return Visit::Pushed;
            }
            // UTF-16 text takes up to three bytes a unit once it is UTF-8.
            payload = type == 0x6 ? count * 3 : count;
        }
        state[index] = kDone;
        cost[index] = kExpandedNodeCost + payload;
        out = cost[index];
        return out > cap ? Visit::Big : Visit::Done;
    };

    uint64_t rootCost = 0;
    Visit v = visit(rootIndex, rootCost);
    while (v != Visit::Bad && v != Visit::Big && !stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.count) {
            const Frame done = top;
            stack.pop_back();
            state[done.index] = kDone;
            cost[done.index] = done.cost;
            if (!stack.empty()) {
                stack.back().cost += done.cost;
                v = stack.back().cost > cap ? Visit::Big : Visit::Done;
            }
            continue;
        }
        const uint64_t child = readBigEndian(data + top.refs + top.next * refSize, refSize);
        ++top.next;
        uint64_t childCost = 0;
        v = visit(child, childCost);  // may push: `top` is not used after this
        if (v == Visit::Done) {
            stack.back().cost += childCost;
            v = stack.back().cost > cap ? Visit::Big : Visit::Done;
        }
    }
    if (v == Visit::Bad) {
        return BinaryScan::Malformed;
    }
    return v == Visit::Big ? BinaryScan::TooLarge : BinaryScan::Ok;
}

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Reads a property list file (XML or binary); null, with the reason in
// `why`, when it is missing, unreadable or does not parse.
PlistPtr readPlist(const std::string& fullPath, std::string& why)
{
    if (fullPath.empty()) {
        why = "not found";
        return nullptr;
    }
    // Only a regular file is read (a FIFO under the name would otherwise wait
    // for a writer), and only when its size is within the limit.
    std::string bytes;
    if (!readRegularFile(fullPath, FileUtilsLinux::kMaxPropertyListFileBytes, bytes, why)) {
        return nullptr;
    }
    if (bytes.empty()) {
        why = "empty";
        return nullptr;
    }
    if (bytes.size() > UINT32_MAX) {
        why = "too large";
        return nullptr;
    }
    // libplist gives no reason of its own: only whether it parsed.
    const bool binary = isBinaryPlist(bytes);
    if (binary) {
        BinaryScan scan = scanBinaryPlist(bytes);
        if (scan == BinaryScan::TooLarge) {
            why = "nested too deeply or too large";
            return nullptr;
        }
        if (scan != BinaryScan::Ok) {
            why = "a damaged binary property list";
            return nullptr;
        }
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (root == nullptr) {
        why = binary ? "a damaged binary property list" : "does not parse as an XML property list";
    }
    return PlistPtr(root);
}

bool convertNode(plist_t node, Value& out, int depth);

// Keys longer than this reject the whole property list.
constexpr size_t kMaxKeyLength = 4096;

// The text of a dictionary key node up to its first NUL byte, as a C string
// reads it. libplist's copying key getter aborts the process on a key that
// holds a NUL byte (a binary list can carry one), so the text is recovered
// byte by byte through the comparison calls, which do not check. False when
// the key is longer than kMaxKeyLength.
bool keyText(plist_t keyNode, std::string& out)
{
    out.clear();
    std::string probe;
    for (;;) {
        if (plist_key_val_compare(keyNode, out.c_str()) == 0) {
            return true;
        }
        if (out.size() >= kMaxKeyLength) {
            return false;
        }
        probe = out;
        probe.push_back('\0');
        int lo = 1, hi = 255, found = 0;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            probe.back() = static_cast<char>(mid);
            int r = plist_key_val_compare_with_size(keyNode, probe.c_str(), probe.size());
            if (r == 0) {
                found = mid;
                break;
            }
            if (r < 0) {
                hi = mid - 1;
            } else {
                lo = mid + 1;
            }
        }
        if (found == 0) {
            return false;
        }
        out.push_back(static_cast<char>(found));
    }
}

bool convertDict(plist_t dict, ValueMap& out, int depth)
{
    if (depth > FileUtilsLinux::kMaxPropertyListDepth) {
        return false;
    }
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    if (it == nullptr) {
        return true;
    }
    bool ok = true;
    std::string key;
    for (;;) {
        plist_t item = nullptr;
        plist_dict_next_item(dict, it, nullptr, &item);
        if (item == nullptr) {
            break;
        }
        plist_t keyNode = plist_dict_item_get_key(item);
        if (keyNode == nullptr || !keyText(keyNode, key)) {
            ok = false;
            break;
        }
        Value v;
        if (!convertNode(item, v, depth + 1)) {
            ok = false;
            break;
        }
        if (v.getType() != Value::Type::NONE) {
            out[key] = std::move(v);
        }
    }
    std::free(it);
    return ok;
}

bool convertArray(plist_t array, ValueVector& out, int depth)
{
    if (depth > FileUtilsLinux::kMaxPropertyListDepth) {
        return false;
    }
    uint32_t n = plist_array_get_size(array);
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        Value v;
        if (!convertNode(plist_array_get_item(array, i), v, depth + 1)) {
            return false;
        }
        if (v.getType() != Value::Type::NONE) {
            out.push_back(std::move(v));
        }
    }
    return true;
}

// Leaves `out` NONE for kinds that have no value form (data, date, ...).
// False only when the nesting is too deep.
bool convertNode(plist_t node, Value& out, int depth)
{
    if (node == nullptr) {
        return true;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        // Read by pointer and length: a string may hold NUL bytes, which the
        // copying getter refuses by aborting.
        uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        out = Value(s != nullptr ? std::string(s, static_cast<size_t>(length)) : std::string());
        return true;
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        out = Value(b ? 1 : 0);
        return true;
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        out = Value(d);
        return true;
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        out = Value(static_cast<int>(static_cast<uint32_t>(u)));
        return true;
    }
    case PLIST_DICT: {
        ValueMap m;
        if (!convertDict(node, m, depth)) {
            return false;
        }
        out = Value(m);
        return true;
    }
    case PLIST_ARRAY: {
        ValueVector v;
        if (!convertArray(node, v, depth)) {
            return false;
        }
        out = Value(v);
        return true;
    }
    default:
        return true;
    }
}

// What a root node that is not the container asked for is, for the reason.
const char* nodeKind(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_DICT:
        return "a dictionary";
    case PLIST_ARRAY:
        return "an array";
    case PLIST_STRING:
        return "a string";
    case PLIST_BOOLEAN:
        return "a boolean";
    case PLIST_UINT:
    case PLIST_REAL:
        return "a number";
    case PLIST_DATA:
        return "data";
    case PLIST_DATE:
        return "a date";
    default:
        return "another kind of value";
    }
}

// The container at the root of the property list file, converted; false with
// the reason in `why` when there is none.
template <typename Container>
bool readRoot(const std::string& fullPath, plist_type kind, Container& out, std::string& why)
{
    out = Container();
    PlistPtr root = readPlist(fullPath, why);
    if (!root) {
        return false;
    }
    if (plist_get_node_type(root.get()) != kind) {
        why = std::string("its root is ") + nodeKind(root.get()) + ", not " +
              (kind == PLIST_DICT ? "a dictionary" : "an array");
        return false;
    }
    bool converted = false;
    if constexpr (std::is_same_v<Container, ValueMap>) {
        converted = convertDict(root.get(), out, 0);
    } else {
        converted = convertArray(root.get(), out, 0);
    }
    if (!converted) {
        out = Container();
        why = "nested too deeply or has an overlong key";
        return false;
    }
    return true;
}

plist_t makeNode(const Value& value, int depth, bool& tooDeep);

plist_t makeDict(const ValueMap& map, int depth, bool& tooDeep)
{
    if (depth > FileUtilsLinux::kMaxPropertyListDepth) {
        tooDeep = true;
        return nullptr;
    }
    plist_t dict = plist_new_dict();
    for (const auto& [key, value] : map) {
        plist_t item = makeNode(value, depth + 1, tooDeep);
        if (tooDeep) {
            plist_free(dict);
            return nullptr;
        }
        if (item != nullptr) {
            plist_dict_set_item(dict, key.c_str(), item);
        }
    }
    return dict;
}

plist_t makeNode(const Value& value, int depth, bool& tooDeep)
{
    switch (value.getType()) {
    case Value::Type::FLOAT:
        return plist_new_real(static_cast<double>(value.asFloat()));
    case Value::Type::DOUBLE:
        return plist_new_real(value.asDouble());
    case Value::Type::BOOLEAN:
        return plist_new_bool(value.asBool() ? 1 : 0);
    case Value::Type::INTEGER:
        return plist_new_uint(static_cast<uint64_t>(static_cast<int64_t>(value.asInt())));
    case Value::Type::STRING:
        return plist_new_string(value.asString().c_str());
    case Value::Type::MAP:
        return makeDict(value.asValueMap(), depth, tooDeep);
    case Value::Type::VECTOR: {
        if (depth > FileUtilsLinux::kMaxPropertyListDepth) {
            tooDeep = true;
            return nullptr;
        }
        plist_t array = plist_new_array();
        for (const Value& element : value.asValueVector()) {
            plist_t item = makeNode(element, depth + 1, tooDeep);
            if (tooDeep) {
                plist_free(array);
                return nullptr;
            }
            if (item != nullptr) {
                plist_array_append_item(array, item);
            }
        }
        return array;
    }
    default:
        return nullptr;  // none, byte and integer-keyed maps are left out
    }
}

} // namespace

void FileUtilsLinux::registerFactory()
{
    FileUtils::setPlatformFactory(&FileUtilsLinux::create);
}

FileUtils* FileUtilsLinux::create()
{
    return new FileUtilsLinux();
}

void FileUtilsLinux::setBundleRoot(const std::string& dir)
{
    std::string root = dir.empty() ? std::string() : absoluteDir(dir);
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_bundleRoot = root;
}

std::string FileUtilsLinux::getBundleRoot()
{
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    if (g_bundleRoot.empty()) {
        // The default: the current directory when the root is first needed.
        g_bundleRoot = absoluteDir(std::string());
    }
    return g_bundleRoot;
}

std::string FileUtilsLinux::defaultWritableDirectory(const std::string& bundleRoot)
{
    std::string path = absoluteDir(bundleRoot);
    if (path.size() > 1) {
        path.pop_back();  // the trailing "/"
    }
    std::string name = fs::path(path).filename().string();
    if (name.empty() || name == "." || name == "..") {
        name = "bundle";
    }
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(XXH64(path.data(), path.size(), 0)));
    return dataHome() + name + "-" + std::string(hash, 8) + "/";
}

void FileUtilsLinux::setWritableDirectory(const std::string& dir)
{
    std::string path = dir.empty() ? std::string() : absoluteDir(dir);
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_writableOverride = path;
}

FileUtilsLinux::FileUtilsLinux() = default;

FileUtilsLinux::~FileUtilsLinux() = default;

std::string FileUtilsLinux::getWritablePath() const
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_settingsMutex);
        path = g_writableOverride;
    }
    if (path.empty()) {
        path = defaultWritableDirectory(getBundleRoot());
    }
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) {
        cpp_log("error", "FileUtils: cannot create the writable directory %s: %s", path.c_str(),
                ec.message().c_str());
    }
    return path;
}

bool FileUtilsLinux::isFileExistInternal(const std::string& path) const
{
    if (path.empty()) {
        return false;
    }
    if (path[0] == '/') {
        return exists(path);
    }
    return exists(getBundleRoot() + path);
}

std::string FileUtilsLinux::getFullPathForDirectoryAndFilename(const std::string& directory,
                                                               const std::string& filename) const
{
    if (!directory.empty() && directory[0] == '/') {
        std::string candidate = directory + filename;
        return exists(candidate) ? candidate : std::string();
    }
    std::string candidate = getBundleRoot() + withSlash(directory) + filename;
    return exists(candidate) ? candidate : std::string();
}

bool FileUtilsLinux::readValueMapFromFile(const std::string& filename, ValueMap& map, std::string& error)
{
    return readRoot(fullPathForFilename(filename), PLIST_DICT, map, error);
}

ValueMap FileUtilsLinux::getValueMapFromFile(const std::string& filename)
{
    ValueMap result;
    const std::string fullPath = fullPathForFilename(filename);
    std::string error;
    // A missing file the lookup has reported already.
    if (!readRoot(fullPath, PLIST_DICT, result, error) && !fullPath.empty()) {
        cpp_log("error", "FileUtils: property list %s: %s\n", logQuote(filename).c_str(), error.c_str());
    }
    return result;
}

ValueVector FileUtilsLinux::getValueVectorFromFile(const std::string& filename)
{
    ValueVector result;
    const std::string fullPath = fullPathForFilename(filename);
    std::string error;
    if (!readRoot(fullPath, PLIST_ARRAY, result, error) && !fullPath.empty()) {
        cpp_log("error", "FileUtils: property list %s: %s\n", logQuote(filename).c_str(), error.c_str());
    }
    return result;
}

bool FileUtilsLinux::writeToFile(const ValueMap& dict, const std::string& fullPath)
{
    if (fullPath.empty()) {
        return false;
    }
    bool tooDeep = false;
    PlistPtr root(makeDict(dict, 0, tooDeep));
    if (!root) {
        cpp_log("error", "FileUtils: value map for %s is nested too deeply", logQuote(fullPath).c_str());
        return false;
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    if (xml == nullptr) {
        return false;
    }
    // A file inside the writable directory (every file a script writes) is
    // reached beneath it, so a link cannot lead the write out of it.
    std::string confinedTo;
    const std::string writable = getWritablePath();
    std::error_code ec;
    const std::string canonical = withSlash(fs::canonical(writable, ec).string());
    if (fullPath.compare(0, writable.size(), writable) == 0 ||
        (!ec && fullPath.compare(0, canonical.size(), canonical) == 0)) {
        confinedTo = writable;
    }
    FileReplacement out(fullPath, "FileUtils::writeToFile", 0600, FileReplacement::Mode::REPLACE, confinedTo);
    bool ok = out.write(xml, length) && out.commit();
    plist_to_xml_free(xml);
    if (!ok) {
        cpp_log("error", "FileUtils: cannot write %s", logQuote(fullPath).c_str());
    }
    return ok;
}

} // namespace kite
