/*
 * Gives each test its own directory tree and a freshly registered Lua state, then takes both down
 * again. SetUp points the file utilities at the tree before the base class starts, and registers
 * the bindings after it, because they need the state L. The static helpers work on the real file
 * system directly, so a test can check what a binding did on disk without going through the code
 * under test.
 */
#pragma once
// A Lua state with trans.base and the native module table registered, and a
// temporary writable directory (<tmp>/w/) with a sibling <tmp>/outside/ that
// nothing may touch.

#include "client_lua_fixture.h"

#include "client/NativeModules.h"
#include "client/Trans.h"

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/platform/FileUtilsLinux.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class NativeModulesTest : public ClientLuaTest {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X characters, so this has to be a modifiable
        // array.
        char tmpl[] = "/tmp/kite_modules_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base = tmpl;
        writable = base + "/w/";
        outside = base + "/outside/";
        std::filesystem::create_directories(writable);
        std::filesystem::create_directories(outside);
        kite::FileUtilsLinux::registerFactory();
        kite::FileUtilsLinux::setWritableDirectory(writable);
        // The old instance is dropped only after the factory and directory are set, so the next
        // getInstance call starts from them.
        kite::FileUtils::destroyInstance();
        kite::FileUtils::getInstance()->setSearchPaths({writable});

        ClientLuaTest::SetUp();
        trans_base_register(L);
        register_lua_api(L);
        // Empties the log of anything written during setup, so logs() returns only the test's own
        // lines.
        cpp_log_take();
    }

    void TearDown() override
    {
        ClientLuaTest::TearDown();
        kite::FileUtilsLinux::setWritableDirectory("");
        kite::FileUtils::destroyInstance();
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }

    // Every tagged log line taken since the last call, "category|text" joined.
    std::string logs()
    {
        std::string all;
        for (const auto& [category, text] : cpp_log_take()) {
            all += category + "|" + text;
        }
        return all;
    }

    static std::string slurp(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    static void spit(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }

    static bool exists(const std::string& path)
    {
        // symlink_status does not follow links, so a dangling symbolic link still counts as
        // existing.
        std::error_code ec;
        return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
    }

    // The names found under a directory, recursively, sorted and joined by ' '.
    static std::string tree(const std::string& dir)
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            names.push_back(std::filesystem::relative(it->path(), dir).string());
        }
        // Directory iteration has no fixed order; sorting makes the result comparable, for example
        // "d d/f" for a file f in d.
        std::sort(names.begin(), names.end());
        std::string out;
        for (const auto& n : names) {
            out += (out.empty() ? "" : " ") + n;
        }
        return out;
    }

    std::string base;
    std::string writable;
    std::string outside;
};
