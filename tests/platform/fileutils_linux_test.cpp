/*
 * Tests the Linux file utilities on real files in a temporary directory: name lookup, the writable
 * directory, and reading and writing property lists. Lists are made with libplist, or byte by byte
 * where a damaged or extreme one is needed, then read through FileUtils into Value containers.
 * Many tests also check the log, which they drain first so that the entries counted belong to the
 * calls at hand. The FileUtils instance, its factory, the bundle root and the writable directory
 * are process-wide; the fixture sets them before each test and clears the instance and both paths
 * afterwards.
 */
#include "kite/platform/FileUtilsLinux.h"

#include "kite/foundation/KTArray.h"
#include "kite/foundation/KTString.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/ImageLimits.h"
#include "kite/scene/SpriteFrameCache.h"
#include "kite/text/FontFNT.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace kite;
namespace fs = std::filesystem;
using kite_test::slurp;
using kite_test::spit;

namespace {

// Exposes the platform queries that are protected in the class.
class ProbeFileUtils : public FileUtilsLinux {
public:
    using FileUtilsLinux::getFullPathForDirectoryAndFilename;
    using FileUtilsLinux::isFileExistInternal;
};

// Given to setPlatformFactory(), after which the next getInstance() creates a probe instead of the
// normal class.
FileUtils* makeProbeFileUtils()
{
    return new ProbeFileUtils();
}

enum class PlistFormat { XML, Binary };

// Takes over root and frees it with everything inside, so callers must not use the node
// afterwards. It returns void because ASSERT_NE needs to leave the function with a plain return.
void writePlist(plist_t root, const std::string& path, PlistFormat format)
{
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == PlistFormat::XML) {
        plist_to_xml(root, &bytes, &length);
    } else {
        plist_to_bin(root, &bytes, &length);
    }
    ASSERT_NE(bytes, nullptr);
    // The length is passed along because a binary list contains zero bytes, at which a C string
    // would end.
    spit(path, std::string(bytes, length));
    if (format == PlistFormat::XML) {
        plist_to_xml_free(bytes);
    } else {
        plist_to_bin_free(bytes);
    }
    plist_free(root);
}

// The caller frees the result with plist_free(). It is null if the bytes do not parse, since root
// is only set on success.
plist_t readPlistFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    return root;
}

// A dictionary holding every kind a property list can carry.
plist_t sampleDict()
{
    // Eleven entries, of which the date and the data have no matching Value kind, so readers are
    // expected to return nine. Nested nodes belong to their parent once added, and freeing the
    // root frees them all.
    plist_t d = plist_new_dict();
    plist_dict_set_item(d, "name", plist_new_string("\xE4\xB8\xAD kite"));
    plist_dict_set_item(d, "\xE9\x94\xAE\xC3\xBF~", plist_new_string("key with high bytes"));
    plist_dict_set_item(d, "yes", plist_new_bool(1));
    plist_dict_set_item(d, "no", plist_new_bool(0));
    plist_dict_set_item(d, "count", plist_new_uint(42));
    // The API takes an unsigned number, so -7 goes in as its 64-bit two's complement pattern;
    // reading must bring back -7.
    plist_dict_set_item(d, "negative", plist_new_uint(static_cast<uint64_t>(int64_t{-7})));
    plist_dict_set_item(d, "ratio", plist_new_real(0.25));
    plist_dict_set_item(d, "when", plist_new_date(1000, 0));
    plist_dict_set_item(d, "blob", plist_new_data("\x01\x02", 2));
    plist_t inner = plist_new_dict();
    plist_dict_set_item(inner, "deep", plist_new_string("value"));
    plist_dict_set_item(d, "inner", inner);
    plist_t list = plist_new_array();
    plist_array_append_item(list, plist_new_uint(1));
    plist_array_append_item(list, plist_new_date(5, 0));
    plist_array_append_item(list, plist_new_string("two"));
    plist_dict_set_item(d, "list", list);
    return d;
}

// A binary property list from encoded objects (marker byte first; container
// references 4 bytes wide); object 0 is the root.
std::string binaryPlist(const std::vector<std::string>& objects)
{
    // Writes the low n bytes of v with the highest first, as the format wants: be(1, 4) is 00 00
    // 00 01.
    auto be = [](uint64_t v, int n) {
        std::string out;
        for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
        return out;
    };
    std::string body = "bplist00";
    // Offsets count from the start of the file, so the first object is at 8, right behind the
    // header.
    std::vector<uint64_t> offsets;
    for (const std::string& o : objects) {
        offsets.push_back(body.size());
        body += o;
    }
    const uint64_t table = body.size();
    for (uint64_t off : offsets) body += be(off, 4);
    // The trailer has 32 bytes: six zeros, the widths of offsets and references (4 each), then the
    // object count, the index of the root and the position of the offset table in 8 bytes each.
    body += std::string(6, '\0') + be(4, 1) + be(4, 1) + be(objects.size(), 8) + be(0, 8) + be(table, 8);
    return body;
}

// A container marker with its element count, then the 4-byte references.
std::string binaryContainer(unsigned char type, const std::vector<uint32_t>& refs)
{
    std::string o;
    // A dictionary lists all its keys and then all its values, two references per entry, so {3, 4,
    // 2, 2} has a count of 2.
    const size_t n = type == 0xD0 ? refs.size() / 2 : refs.size();
    // Counts up to 14 fit into the low half of the marker. From 15 on that half is all ones and a
    // 4-byte integer follows: 20000 references in an array begin with AF 12 00 00 4E 20.
    if (n < 15) {
        o.push_back(static_cast<char>(type | n));
    } else {
        o.push_back(static_cast<char>(type | 0x0F));
        o.push_back(static_cast<char>(0x12));
        for (int shift = 24; shift >= 0; shift -= 8) o.push_back(static_cast<char>(n >> shift));
    }
    for (uint32_t r : refs) {
        for (int shift = 24; shift >= 0; shift -= 8) o.push_back(static_cast<char>(r >> shift));
    }
    return o;
}

// An ASCII string object.
std::string binaryString(const std::string& text)
{
    std::string o;
    // Uses the long form with a 4-byte length for short texts too, which the format allows: "v"
    // becomes 5F 12 00 00 00 01 76.
    o.push_back(static_cast<char>(0x5F));
    o.push_back(static_cast<char>(0x12));
    for (int shift = 24; shift >= 0; shift -= 8) o.push_back(static_cast<char>(text.size() >> shift));
    return o + text;
}

// Remembers an environment variable and puts it back when the scope ends, even if an ASSERT leaves
// the test early. The name is kept as a pointer and must outlive the object; string literals do.
class EnvVar {
public:
    explicit EnvVar(const char* name) : _name(name)
    {
        // The value is copied at once, because a later setenv() may invalidate the pointer from
        // getenv().
        if (const char* v = std::getenv(name)) _old = v;
    }
    ~EnvVar()
    {
        if (_old) {
            setenv(_name, _old->c_str(), 1);
        } else {
            unsetenv(_name);
        }
    }
    void set(const std::string& v) { setenv(_name, v.c_str(), 1); }
    void unset() { unsetenv(_name); }

private:
    const char* _name;
    // Empty means the variable was not set, which is different from set to an empty string; the
    // destructor then unsets it.
    std::optional<std::string> _old;
};

class FileUtilsLinuxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kite-fileutils-linux-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = std::string(tmpl) + "/";
        bundle = root + "bundle/";
        fs::create_directories(bundle);
        // The previous instance is destroyed before the factory and paths change, so that the one
        // fetched below is built by the Linux factory with these settings.
        FileUtils::destroyInstance();
        FileUtilsLinux::registerFactory();
        FileUtilsLinux::setBundleRoot(bundle);
        // Given without a closing slash and not created here; getWritablePath() is expected to add
        // the one and do the other.
        FileUtilsLinux::setWritableDirectory(root + "writable");
        fu = FileUtils::getInstance();
        cpp_log_take();
    }
    void TearDown() override
    {
        FileUtils::destroyInstance();
        // Empty strings bring back the default paths, so later tests do not look into the removed
        // directory.
        FileUtilsLinux::setBundleRoot("");
        FileUtilsLinux::setWritableDirectory("");
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::string root, bundle;
    FileUtils* fu = nullptr;
};

} // namespace

TEST_F(FileUtilsLinuxTest, GetInstanceBuildsThePlatformClass)
{
    EXPECT_NE(dynamic_cast<FileUtilsLinux*>(fu), nullptr);
    EXPECT_EQ(FileUtilsLinux::getBundleRoot(), bundle);
    // Without a bundle root the current directory is used, with a closing slash added.
    FileUtilsLinux::setBundleRoot("");
    EXPECT_EQ(FileUtilsLinux::getBundleRoot(), fs::current_path().string() + "/");
}

TEST_F(FileUtilsLinuxTest, BundleRootAndExistence)
{
    spit(bundle + "lua/main.lua", "print()");
    spit(root + "writable/res/lua/main.lua", "update");

    // The default search path is the bundle root.
    EXPECT_EQ(fu->fullPathForFilename("lua/main.lua"), bundle + "lua/main.lua");
    // Earlier search paths win; relative ones are relative to the bundle.
    fu->setSearchPaths({root + "writable/res", ""});
    // The same name exists in both places with different contents, so the path returned shows that
    // the order of the list decides. The empty entry stands for the bundle root.
    EXPECT_EQ(fu->fullPathForFilename("lua/main.lua"), root + "writable/res/lua/main.lua");
    fu->setSearchPaths({"lua"});
    EXPECT_EQ(fu->fullPathForFilename("main.lua"), bundle + "lua/main.lua");

    // From here on fu points to a destroyed object, and only probe may be used. SetUp registers
    // the Linux factory again for the next test.
    FileUtils::destroyInstance();
    FileUtils::setPlatformFactory(&makeProbeFileUtils);
    auto* probe = dynamic_cast<ProbeFileUtils*>(FileUtils::getInstance());
    ASSERT_NE(probe, nullptr);
    EXPECT_FALSE(probe->isFileExistInternal(""));
    // Directories count as existing, not just files. Relative names are looked up from the bundle
    // root, and an empty name never exists.
    EXPECT_TRUE(probe->isFileExistInternal(root + "bundle"));
    EXPECT_TRUE(probe->isFileExistInternal("lua/main.lua"));
    EXPECT_TRUE(probe->isFileExistInternal("lua"));
    EXPECT_FALSE(probe->isFileExistInternal("lua/none.lua"));

    // An absolute directory is joined to the name without a separator.
    spit(root + "dira.png", "x");
    fs::create_directories(root + "dir");
    spit(root + "dir/a.png", "x");
    // The path is plain text put together: "dir" and "a.png" make "dira.png", which was created
    // above for this. With a closing slash the file inside the directory is found.
    EXPECT_EQ(probe->getFullPathForDirectoryAndFilename(root + "dir", "a.png"), root + "dira.png");
    EXPECT_EQ(probe->getFullPathForDirectoryAndFilename(root + "dir/", "a.png"), root + "dir/a.png");
    EXPECT_EQ(probe->getFullPathForDirectoryAndFilename(root + "dir/", "b.png"), "");
    // A relative directory does get a separator and is placed under the bundle root, unlike the
    // absolute one.
    EXPECT_EQ(probe->getFullPathForDirectoryAndFilename("lua", "main.lua"), bundle + "lua/main.lua");
    EXPECT_EQ(probe->getFullPathForDirectoryAndFilename("", "lua"), bundle + "lua");
}

TEST_F(FileUtilsLinuxTest, WritableDirectory)
{
    std::string path = fu->getWritablePath();
    // The directory was set without a slash; the result has one, so callers can append a file name
    // directly.
    EXPECT_EQ(path, root + "writable/");
    EXPECT_TRUE(fs::is_directory(path));

    // Both variables are saved before the first change. They are locals of the test, so they are
    // restored before TearDown runs.
    EnvVar xdg("XDG_DATA_HOME");
    EnvVar home("HOME");
    // The default: one directory per bundle, its folder's name and a hash
    // of its absolute path.
    FileUtilsLinux::setWritableDirectory("");
    xdg.set(root + "xdg");
    const std::string own = FileUtilsLinux::defaultWritableDirectory(bundle);
    EXPECT_EQ(fu->getWritablePath(), own);
    // rfind() with position 0 can only match at the very start, so this is a test for the prefix.
    EXPECT_EQ(own.rfind(root + "xdg/kite/bundle-", 0), 0u) << own;
    EXPECT_EQ(own.size(), (root + "xdg/kite/bundle-").size() + 9) << own;
    EXPECT_TRUE(fs::is_directory(own));
    // The same bundle named another way gets the same directory; another
    // bundle of the same folder name another one.
    EXPECT_EQ(FileUtilsLinux::defaultWritableDirectory(root + "bundle"), own);
    // The path is normalised before it is hashed: x/.. cancels out, although no directory x was
    // created.
    EXPECT_EQ(FileUtilsLinux::defaultWritableDirectory(root + "x/../bundle/"), own);
    // The folder is called "bundle" here too, so only the part made from the whole path can tell
    // the two apart.
    EXPECT_NE(FileUtilsLinux::defaultWritableDirectory(root + "other/bundle"), own);
    // The file system root has no folder name of its own, and "bundle" takes its place.
    EXPECT_EQ(FileUtilsLinux::defaultWritableDirectory("/").rfind(root + "xdg/kite/bundle-", 0), 0u);
    xdg.unset();
    // With XDG_DATA_HOME unset the base becomes .local/share under HOME. The path is worked out
    // anew on each call, so the change is seen at once.
    home.set(root + "home");
    EXPECT_EQ(fu->getWritablePath().rfind(root + "home/.local/share/kite/bundle-", 0), 0u);
    // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
    xdg.set("relative");
    EXPECT_EQ(fu->getWritablePath().rfind(root + "home/.local/share/kite/bundle-", 0), 0u);
}

TEST_F(FileUtilsLinuxTest, ReadsXmlAndBinaryPropertyListsByTypeRules)
{
    // Both encodings of the same dictionary must give the same values, whichever parser path is
    // taken.
    for (PlistFormat format : {PlistFormat::XML, PlistFormat::Binary}) {
        const std::string name = format == PlistFormat::XML ? "xml.plist" : "bin.plist";
        writePlist(sampleDict(), bundle + name, format);
        ValueMap m = fu->getValueMapFromFile(name);
        SCOPED_TRACE(name);
        ASSERT_EQ(m.size(), 9u);  // "when" and "blob" are left out
        EXPECT_EQ(m["name"].getType(), Value::Type::STRING);
        EXPECT_EQ(m["name"].asString(), "\xE4\xB8\xAD kite");
        EXPECT_EQ(m["\xE9\x94\xAE\xC3\xBF~"].asString(), "key with high bytes");
        // Value keeps a boolean from a list as an integer, 1 or 0. A writer can then no longer
        // tell it from a number, as the writing test below shows.
        EXPECT_EQ(m["yes"].getType(), Value::Type::INTEGER);
        EXPECT_EQ(m["yes"].asInt(), 1);
        EXPECT_EQ(m["no"].getType(), Value::Type::INTEGER);
        EXPECT_EQ(m["no"].asInt(), 0);
        EXPECT_EQ(m["count"].asInt(), 42);
        EXPECT_EQ(m["negative"].asInt(), -7);
        EXPECT_EQ(m["ratio"].getType(), Value::Type::DOUBLE);
        EXPECT_EQ(m["ratio"].asDouble(), 0.25);
        EXPECT_EQ(m.count("when"), 0u);
        EXPECT_EQ(m.count("blob"), 0u);
        ASSERT_EQ(m["inner"].getType(), Value::Type::MAP);
        EXPECT_EQ(m["inner"].asValueMap().at("deep").asString(), "value");
        ASSERT_EQ(m["list"].getType(), Value::Type::VECTOR);
        // A reference into m, so it is valid only as long as the map is left as it is.
        const ValueVector& list = m["list"].asValueVector();
        ASSERT_EQ(list.size(), 2u);  // the date element is left out
        EXPECT_EQ(list[0].asInt(), 1);
        EXPECT_EQ(list[1].asString(), "two");

        // A dictionary root is not a list.
        EXPECT_TRUE(fu->getValueVectorFromFile(name).empty());
    }

    plist_t array = plist_new_array();
    plist_array_append_item(array, plist_new_string("a"));
    plist_array_append_item(array, plist_new_bool(1));
    plist_array_append_item(array, plist_new_dict());
    writePlist(array, bundle + "array.plist", PlistFormat::Binary);
    ValueVector v = fu->getValueVectorFromFile("array.plist");
    // The empty dictionary inside is kept as an empty map; unlike a date or data it has a Value
    // kind of its own.
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].asString(), "a");
    EXPECT_EQ(v[1].getType(), Value::Type::INTEGER);
    EXPECT_EQ(v[2].getType(), Value::Type::MAP);
    EXPECT_TRUE(fu->getValueMapFromFile("array.plist").empty());

    // Broken files give empty containers and a line each; a missing one is
    // the lookup's to report, on standard output.
    spit(bundle + "broken.plist", "<?xml version=\"1.0\"?><plist><dict><key>a</key>");
    // The header is right, but three bytes follow where a trailer of 32 is needed, so the list
    // cannot be read.
    spit(bundle + "bplist.plist", std::string("bplist00\xFF\xFF\xFF", 11));
    // Reading a list with the wrong kind of root has logged entries above; they must not count
    // towards the two expected below.
    cpp_log_take();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(fu->getValueMapFromFile("broken.plist").empty());
    EXPECT_TRUE(fu->getValueMapFromFile("bplist.plist").empty());
    EXPECT_TRUE(fu->getValueMapFromFile("absent.plist").empty());
    EXPECT_TRUE(fu->getValueVectorFromFile("absent.plist").empty());
    testing::internal::GetCapturedStdout();
    // One entry for each of the two broken files. The two reads of the absent file add nothing
    // here.
    EXPECT_EQ(cpp_log_take().size(), 2u);
}

TEST_F(FileUtilsLinuxTest, BinaryStringsHoldingNulBytes)
{
    // A binary list whose key and value are UTF-16 strings with a U+0000
    // inside: { "a\0b": "x\0y" }.
    const unsigned char bytes[] = {
        'b', 'p', 'l', 'i', 's', 't', '0', '0',
        0xD1, 0x01, 0x02,                               // dict, 1 entry: key 1, value 2
        0x63, 0x00, 'a', 0x00, 0x00, 0x00, 'b',         // UTF-16 "a\0b"
        0x63, 0x00, 'x', 0x00, 0x00, 0x00, 'y',         // UTF-16 "x\0y"
        0x08, 0x0B, 0x12,                               // offset table
        0, 0, 0, 0, 0, 0, 1, 1,                         // trailer: offset and ref sizes
        0, 0, 0, 0, 0, 0, 0, 3,                         // object count
        0, 0, 0, 0, 0, 0, 0, 0,                         // top object
        0, 0, 0, 0, 0, 0, 0, 25,                        // offset table offset
    };
    // The object positions in the bytes follow from the sizes: the dictionary at 8 takes 3 bytes,
    // the key at 11 (0x0B) takes 7, the value at 18 (0x12) takes 7, and the offset table starts at
    // 25. The length is passed because of the zeros.
    spit(bundle + "nul.plist", std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes)));
    ValueMap m = fu->getValueMapFromFile("nul.plist");
    ASSERT_EQ(m.size(), 1u);
    // The key reads as a C string would; the value keeps every byte.
    ASSERT_EQ(m.count("a"), 1u);
    // The length is spelled out, otherwise the expected string would stop at its zero byte and be
    // just "x".
    EXPECT_EQ(m["a"].asString(), std::string("x\0y", 3));
}

TEST_F(FileUtilsLinuxTest, DeeplyNestedPropertyListIsRejected)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>";
    // Twenty levels past the limit, so the outcome does not depend on whether the root counts as a
    // level.
    const int depth = FileUtilsLinux::kMaxPropertyListDepth + 20;
    for (int i = 0; i < depth; ++i) xml += "<key>k</key><dict>";
    for (int i = 0; i < depth; ++i) xml += "</dict>";
    xml += "</dict>\n</plist>\n";
    spit(bundle + "deep.plist", xml);
    EXPECT_TRUE(fu->getValueMapFromFile("deep.plist").empty());
    auto log = cpp_log_take();
    EXPECT_FALSE(log.empty());

    // Within the limit it reads.
    std::string ok = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>";
    for (int i = 0; i < 10; ++i) ok += "<key>k</key><dict>";
    for (int i = 0; i < 10; ++i) ok += "</dict>";
    ok += "</dict>\n</plist>\n";
    spit(bundle + "ok.plist", ok);
    // The size is that of the root, which holds one key; the other dictionaries are nested inside
    // it.
    EXPECT_EQ(fu->getValueMapFromFile("ok.plist").size(), 1u);
}

TEST_F(FileUtilsLinuxTest, BinaryListsAreBoundedBeforeParsing)
{
    // A chain of arrays, each holding the next: within the depth limit it
    // reads like its XML form; far beyond it the parser itself would run out
    // of stack, so it is refused first.
    auto chain = [](int levels) {
        // Array i refers to object i + 1 and the last one is empty. chain(3) therefore gives
        // [[[]]] from three objects.
        std::vector<std::string> objects;
        for (int i = 0; i + 1 < levels; ++i) objects.push_back(binaryContainer(0xA0, {uint32_t(i + 1)}));
        objects.push_back(binaryContainer(0xA0, {}));
        return binaryPlist(objects);
    };
    // The root comes on top of the permitted depth, so kMaxPropertyListDepth + 1 arrays still read
    // and one more does not.
    const int limit = FileUtilsLinux::kMaxPropertyListDepth + 1;
    spit(bundle + "chain-ok.plist", chain(limit));
    spit(bundle + "chain-over.plist", chain(limit + 1));
    spit(bundle + "chain-deep.plist", chain(200000));
    EXPECT_EQ(fu->getValueVectorFromFile("chain-ok.plist").size(), 1u);
    EXPECT_TRUE(cpp_log_take().empty());
    EXPECT_TRUE(fu->getValueVectorFromFile("chain-over.plist").empty());
    // A refusal gives exactly one entry, not one for each level on the way back out.
    EXPECT_EQ(cpp_log_take().size(), 1u);
    EXPECT_TRUE(fu->getValueVectorFromFile("chain-deep.plist").empty());
    auto log = cpp_log_take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].second, "FileUtils: property list chain-deep.plist: nested too deeply or too large\n");

    // One 4 KB string referenced 20000 times: a 100 KB file that would expand
    // to about 80 MB.
    std::vector<uint32_t> refs(20000, 1);
    spit(bundle + "shared-big.plist", binaryPlist({binaryContainer(0xA0, refs), binaryString(std::string(4096, 's'))}));
    EXPECT_TRUE(fu->getValueVectorFromFile("shared-big.plist").empty());
    EXPECT_EQ(cpp_log_take().size(), 1u);

    // Shared objects within the bounds read as copies: a dictionary whose two
    // keys and values reuse objects, and an array holding it twice.
    spit(bundle + "shared-ok.plist",
         binaryPlist({binaryContainer(0xA0, {1, 1, 2}), binaryContainer(0xD0, {3, 4, 2, 2}), binaryString("v"),
                      binaryString("k1"), binaryString("k2")}));
    // Object 0 is the array with the dictionary twice and then the string. The dictionary's
    // references 3, 4, 2, 2 are the keys "k1" and "k2" and the value "v" for both.
    ValueVector v = fu->getValueVectorFromFile("shared-ok.plist");
    ASSERT_EQ(v.size(), 3u);
    ASSERT_EQ(v[0].getType(), Value::Type::MAP);
    EXPECT_EQ(v[0].asValueMap().at("k1").asString(), "v");
    EXPECT_EQ(v[1].asValueMap().at("k2").asString(), "v");
    EXPECT_EQ(v[2].asString(), "v");

    // A reference cycle, a reference out of range and a broken trailer are
    // unreadable lists: empty, and said.
    spit(bundle + "cycle.plist", binaryPlist({binaryContainer(0xA0, {1}), binaryContainer(0xA0, {0})}));
    // There is a single object, number 0, so reference 7 points past the table. In the cycle file
    // objects 0 and 1 refer to each other, and a reader that followed them blindly would never
    // finish.
    spit(bundle + "range.plist", binaryPlist({binaryContainer(0xA0, {7})}));
    std::string badTrailer = binaryPlist({binaryString("x")});
    badTrailer[badTrailer.size() - 25] = 0;  // offset size 0
    spit(bundle + "trailer.plist", badTrailer);
    for (const char* name : {"cycle.plist", "range.plist", "trailer.plist"}) {
        EXPECT_TRUE(fu->getValueVectorFromFile(name).empty()) << name;
        // The log is taken inside the loop so that each file answers for its own single entry.
        const auto said = cpp_log_take();
        ASSERT_EQ(said.size(), 1u) << name;
        EXPECT_EQ(said[0].second,
                  std::string("FileUtils: property list ") + name + ": a damaged binary property list\n");
    }
}

// A list that is found but gives nothing says why, naming the file; the
// reading form for other readers gives the reason and logs nothing. A missing
// file is the lookup's to report.
TEST_F(FileUtilsLinuxTest, PropertyListsThatGiveNothingSayWhy)
{
    // The cases supply the rest of the document. The first leaves out the closing tag of the list,
    // which makes it unparsable; the others close it themselves.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    struct Case {
        const char* text;
        const char* mapReason;     // read as a dictionary
        const char* vectorReason;  // read as an array
    };
    // A null reason means that this way of reading succeeds and logs nothing. An empty dictionary
    // therefore fails only as an array, although both calls return an empty container.
    const Case cases[] = {
        {"<dict><key>a</key><integer>1</integer>", "does not parse as an XML property list",
         "does not parse as an XML property list"},
        {"<array><string>x</string></array></plist>\n", "its root is an array, not a dictionary", nullptr},
        {"<dict/></plist>\n", nullptr, "its root is a dictionary, not an array"},
        {"<integer>3</integer></plist>\n", "its root is a number, not a dictionary",
         "its root is a number, not an array"},
    };
    for (const Case& c : cases) {
        // The same name is written again for each case, so a result kept from an earlier read
        // would show up as a wrong reason.
        spit(bundle + "list.plist", head + c.text);
        // The returned containers are empty either way; what matters is the log, where the
        // dictionary's entry has to come before the array's.
        fu->getValueMapFromFile("list.plist");
        fu->getValueVectorFromFile("list.plist");
        std::vector<std::string> said;
        for (const auto& entry : cpp_log_take()) {
            said.push_back(entry.second);
        }
        std::vector<std::string> expected;
        for (const char* reason : {c.mapReason, c.vectorReason}) {
            if (reason != nullptr) {
                expected.push_back(std::string("FileUtils: property list list.plist: ") + reason + "\n");
            }
        }
        EXPECT_EQ(said, expected) << c.text;

        // Starts with an entry so that the check below proves the map is cleared, on failure as
        // well as on success.
        ValueMap map{{"stale", Value(1)}};
        std::string error;
        // The result separates an empty list from a failed one, which the returned container of
        // getValueMapFromFile() cannot do.
        EXPECT_EQ(fu->readValueMapFromFile("list.plist", map, error), c.mapReason == nullptr) << c.text;
        EXPECT_EQ(error, c.mapReason != nullptr ? c.mapReason : "") << c.text;
        EXPECT_TRUE(map.empty()) << c.text;
        EXPECT_TRUE(cpp_log_take().empty()) << c.text;
    }

    EXPECT_TRUE(fu->getValueMapFromFile("absent.plist").empty());
    EXPECT_TRUE(cpp_log_take().empty());
    ValueMap map;
    std::string error;
    EXPECT_FALSE(fu->readValueMapFromFile("absent.plist", map, error));
    EXPECT_EQ(error, "not found");
}

TEST_F(FileUtilsLinuxTest, WritesPropertyListsByTypeRules)
{
    ValueMap inner{{"s", Value("x")}};
    // The null in the middle is dropped on writing, so the following elements move up: three go
    // in, two are found in the file.
    ValueVector list{Value(1), Value(), Value("y")};
    ValueMap m{{"f", Value(1.5f)}, {"d", Value(0.1)},      {"b", Value(true)},  {"i", Value(-3)},
               {"s", Value("text")}, {"inner", Value(inner)}, {"list", Value(list)}, {"none", Value()}};
    const std::string path = fu->getWritablePath() + "out.plist";
    ASSERT_TRUE(fu->writeToFile(m, path));

    plist_t root = readPlistFile(path);
    // The file is read with libplist itself, so a mistake shared by FileUtils' reader and writer
    // cannot hide here.
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(plist_get_node_type(root), PLIST_DICT);
    EXPECT_EQ(plist_dict_get_size(root), 7u);  // "none" is left out
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(root, "b")), PLIST_BOOLEAN);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(root, "f")), PLIST_REAL);
    EXPECT_EQ(plist_array_get_size(plist_dict_get_item(root, "list")), 2u);
    plist_free(root);

    // Reading back: a boolean comes back as an integer and is then written as one.
    ValueMap back = fu->getValueMapFromFile(path);
    EXPECT_EQ(back["b"].getType(), Value::Type::INTEGER);
    EXPECT_EQ(back["i"].asInt(), -3);
    EXPECT_EQ(back["f"].asDouble(), 1.5);
    // 0.1 has no exact binary form, so this holds only if the number is written with enough digits
    // to restore the same double.
    EXPECT_EQ(back["d"].asDouble(), 0.1);
    EXPECT_EQ(back["inner"].asValueMap().at("s").asString(), "x");
    // Writes over the existing file, which has to work like the first write.
    ASSERT_TRUE(fu->writeToFile(back, path));
    root = readPlistFile(path);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(root, "b")), PLIST_UINT);
    plist_free(root);

    // No temporary files are left beside the target.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(fu->getWritablePath())) {
        (void)e;
        ++entries;
    }
    // Both writes went to out.plist in a fresh directory, so a second entry could only be a
    // leftover.
    EXPECT_EQ(entries, 1);
}

TEST_F(FileUtilsLinuxTest, FailedWritesReportFailure)
{
    ValueMap m{{"a", Value(1)}};
    cpp_log_take();
    // A missing parent directory is not created; the write just fails.
    EXPECT_FALSE(fu->writeToFile(m, root + "no/such/dir/out.plist"));
    EXPECT_FALSE(fu->writeToFile(m, ""));
    // The target is a directory: the final rename fails, nothing is left over.
    fs::create_directories(root + "target.plist");
    EXPECT_FALSE(fu->writeToFile(m, root + "target.plist"));
    EXPECT_TRUE(fs::is_directory(root + "target.plist"));
    int entries = 0;
    for (const auto& e : fs::directory_iterator(root)) {
        // Temporary files are named after the target with a dot in front and sit in the same
        // directory.
        if (e.path().filename().string().rfind(".target.plist", 0) == 0) ++entries;
    }
    EXPECT_EQ(entries, 0);
    EXPECT_FALSE(cpp_log_take().empty());

    // The write itself fails (file size limit): false, and the previous
    // file stays as it was.
    const std::string path = root + "kept.plist";
    ASSERT_TRUE(fu->writeToFile(m, path));
    const std::string before = slurp(path);
    // 65,536 characters against the limit of 4096 bytes set below, so writing must stop part of
    // the way.
    ValueMap large{{"big", Value(std::string(1 << 16, 'z'))}};
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process. Ignored, it lets write() return an error instead,
    // which is the failure to be tested.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard one stays, which is what allows the old value to be
    // set again without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later: the limit applies to the whole process and has to be
    // lifted before the test framework or anything else writes to a file.
    bool wrote = fu->writeToFile(large, path);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(wrote);
    // The old contents survive because the new ones go to a temporary file that replaces the
    // target only when complete.
    EXPECT_EQ(slurp(path), before);
}

TEST_F(FileUtilsLinuxTest, LookupDictionaryFromPropertyList)
{
    auto writeLookup = [&](int version) {
        plist_t d = plist_new_dict();
        plist_t meta = plist_new_dict();
        plist_dict_set_item(meta, "version", plist_new_uint(static_cast<uint64_t>(version)));
        plist_dict_set_item(d, "metadata", meta);
        plist_t names = plist_new_dict();
        // The two versions map the name differently, so a path ending in z.png would reveal that
        // the refused one was used.
        plist_dict_set_item(names, "b.png", plist_new_string(version == 1 ? "c.png" : "z.png"));
        plist_dict_set_item(d, "filenames", names);
        writePlist(d, bundle + "lookup.plist", PlistFormat::XML);
    };
    writeLookup(1);
    fu->loadFilenameLookup("lookup.plist");
    // The name is first replaced through the lookup, b.png to c.png, and then placed beside the
    // given file, in ui/.
    EXPECT_EQ(fu->fullPathFromRelativeFile("b.png", "ui/a.plist"), "ui/c.png");
    writeLookup(2);
    cpp_log_take();
    fu->loadFilenameLookup("lookup.plist");
    // Version 2 is not accepted, and the mapping loaded before stays in force instead of being
    // cleared.
    EXPECT_EQ(fu->fullPathFromRelativeFile("b.png", "ui/a.plist"), "ui/c.png");
    auto log = cpp_log_take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].second,
              "kite: ERROR: Invalid filenameLookup dictionary version: 2. Filename: lookup.plist");
}

TEST_F(FileUtilsLinuxTest, PropertyListReadsDoNotBlockOnAFifo)
{
    // Nobody writes to this pipe, so opening it for reading in the usual way would wait forever
    // and the test would hang rather than fail.
    ASSERT_EQ(mkfifo((bundle + "pipe.plist").c_str(), 0600), 0);
    EXPECT_TRUE(fu->getValueMapFromFile("pipe.plist").empty());
    EXPECT_TRUE(fu->getValueVectorFromFile("pipe.plist").empty());
}

TEST_F(FileUtilsLinuxTest, ContainersReadFilesThroughFileUtils)
{
    // The string and array created below are not released by hand. The pool is declared first, so
    // it outlives the pointers to them.
    AutoreleasePool pool("fileutils-linux-test");
    spit(bundle + "text.txt", "hello text");
    __String* s = __String::createWithContentsOfFile("text.txt");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->getCString(), "hello text");

    plist_t array = plist_new_array();
    plist_array_append_item(array, plist_new_string("a"));
    plist_array_append_item(array, plist_new_uint(5));
    plist_array_append_item(array, plist_new_dict());
    writePlist(array, bundle + "list.plist", PlistFormat::XML);
    __Array* a = __Array::createWithContentsOfFile("list.plist");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->count(), 3);
    EXPECT_STREQ(static_cast<__String*>(a->objectAtIndex(0))->getCString(), "a");
    // These containers hold strings: the number 5 arrives as "5". The empty dictionary is still an
    // element, as an empty string, so the positions do not shift.
    EXPECT_STREQ(static_cast<__String*>(a->objectAtIndex(1))->getCString(), "5");
    EXPECT_STREQ(static_cast<__String*>(a->objectAtIndex(2))->getCString(), "");
}

TEST_F(FileUtilsLinuxTest, EachReaderRefusesAFileOverItsLimitBeforeReadingIt)
{
    // Sparse files one byte over each limit: they take no disk, and a reader
    // that read them whole would take the limit's worth of memory.
    auto sparse = [this](const std::string& name, size_t bytes) {
        const int fd = ::open((bundle + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Extending an empty file this way sets its size without writing any data.
        ASSERT_EQ(::ftruncate(fd, off_t(bytes)), 0);
        ::close(fd);
    };
    struct Case {
        const char* name;
        size_t limit;
        std::function<bool(const std::string&)> read;  // true when the file was taken
    };
    const Case cases[] = {
        {"text.txt", FileUtils::kMaxFileBytes, [this](const std::string& n) { return !fu->getStringFromFile(n).empty(); }},
        {"data.bin", FileUtils::kMaxFileBytes, [this](const std::string& n) { return !fu->getDataFromFile(n).isNull(); }},
        {"file.bin", FileUtils::kMaxFileBytes,
         [this](const std::string& n) {
             ssize_t size = 0;
             // The caller owns this buffer and frees it. A refused file gives null, which free()
             // accepts.
             unsigned char* bytes = fu->getFileData(n, "rb", &size);
             std::free(bytes);
             return bytes != nullptr;
         }},
        {"sheet.plist", FileUtilsLinux::kMaxPropertyListFileBytes,
         [this](const std::string& n) { return !fu->getValueMapFromFile(n).empty(); }},
        {"list.plist", FileUtilsLinux::kMaxPropertyListFileBytes,
         [this](const std::string& n) { return !fu->getValueVectorFromFile(n).empty(); }},
        {"frames.plist", FileUtilsLinux::kMaxPropertyListFileBytes,
         [](const std::string& n) {
             // This call has no result to test, so the case always reports the file as not taken
             // and relies on the log check in the loop.
             SpriteFrameCache::getInstance()->addSpriteFramesWithFile(n);
             return false;
         }},
        {"image.png", kImageMaxFileBytes,
         [](const std::string& n) {
             // The image comes with a reference that has to be given back, whether or not loading
             // worked.
             Image* image = Image::poolNew();
             const bool ok = image->initWithImageFile(n);
             image->release();
             return ok;
         }},
        {"font.fnt", BMFontConfiguration::kMaxFileBytes,
         [](const std::string& n) { return BMFontConfiguration::create(n) != nullptr; }},
    };
    for (const Case& c : cases) {
        sparse(c.name, c.limit + 1);
        // Drained just before reading, so the errors collected below come from this reader alone.
        cpp_log_take();
        EXPECT_FALSE(c.read(c.name)) << c.name;
        std::string errors;
        for (const auto& [category, text] : cpp_log_take()) {
            // Entries of other categories are passed over, since a reader may log more than the
            // refusal; the errors are joined and searched for the expected text.
            errors += category == "error" ? text : std::string();
        }
        // The entry names the file, its size and the limit.
        const std::string want =
            "is " + std::to_string(c.limit + 1) + " bytes, more than the " + std::to_string(c.limit) + " allowed";
        EXPECT_NE(errors.find(want), std::string::npos) << c.name << ": " << errors;
        EXPECT_NE(errors.find(c.name), std::string::npos) << c.name << ": " << errors;
        fs::remove(bundle + c.name);
    }
    // The frames case created this shared cache, and it should not carry over into other tests.
    SpriteFrameCache::destroyInstance();

    // A kind's own limit, at and over it.
    spit(bundle + "ten.bin", "0123456789");
    // A limit is inclusive: ten bytes pass with a limit of 10 and are refused with 9.
    EXPECT_EQ(fu->getDataFromFileWithLimit("ten.bin", 10).getSize(), 10);
    EXPECT_TRUE(cpp_log_take().empty());
    EXPECT_TRUE(fu->getDataFromFileWithLimit("ten.bin", 9).isNull());
    const auto log = cpp_log_take();
    ASSERT_EQ(log.size(), 1u);
    // Compares category and text together, and the text gives the name as it was asked for, not
    // the full path.
    EXPECT_EQ(log[0], (CppLogEntry{"error", "FileUtils: ten.bin is 10 bytes, more than the 9 allowed\n"}));
}
