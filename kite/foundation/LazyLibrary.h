#pragma once
// A shared library opened when it is first needed rather than linked, its
// functions resolved once into a table of pointers. The library and its own
// dependencies then cost nothing at start-up (mapping, relocation, and the
// symbol lookups of every library loaded after them).

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace kite {

// Resolves symbols into a table being filled; remembers the first one missing.
class LibraryResolver {
public:
    explicit LibraryResolver(void* handle) : _handle(handle) {}

    template <typename Function>
    void operator()(const char* symbol, Function& into)
    {
        void* address = dlsym(_handle, symbol);
        if (address == nullptr) {
            if (_missing.empty()) {
                _missing = symbol;
            }
            return;
        }
        into = reinterpret_cast<Function>(address);
    }

    const std::string& missing() const { return _missing; }

private:
    void* _handle;
    std::string _missing;
};

// One library's loading state. Make it once and never destroy it (nothing of
// it may run during static destruction).
template <typename Table>
class LazyLibrary {
public:
    explicit LazyLibrary(std::string name) : _name(std::move(name)) {}

    // The table, opening the library (RTLD_NOW | RTLD_LOCAL) and resolving
    // it through resolveAll(LibraryResolver&, Table&) on the first call that
    // succeeds; later calls return the same table, and the library stays
    // loaded until the process ends. setUp(const Table&) then runs once and
    // returns an empty string or why the library cannot be used; the library
    // stays open after a failed set-up (it may have left state behind). On
    // failure: null, the reason in `error` ("could not load NAME: ..."),
    // nothing kept, and a later call tries again. Safe from any thread.
    template <typename ResolveAll, typename SetUp>
    const Table* load(ResolveAll resolveAll, SetUp setUp, std::string& error)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_loaded) {
            return &_table;
        }
        void* handle = dlopen(_name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            error = "could not load " + _name + ": " + (reason != nullptr ? reason : "unknown error");
            return nullptr;
        }
        Table table;
        LibraryResolver resolve(handle);
        resolveAll(resolve, table);
        if (!resolve.missing().empty()) {
            error = "could not load " + _name + ": it has no " + resolve.missing();
            dlclose(handle);
            return nullptr;
        }
        std::string failed = setUp(table);
        if (!failed.empty()) {
            error = "could not set up " + _name + ": " + failed;
            return nullptr;
        }
        _table = table;
        _loaded = true;
        return &_table;
    }

    template <typename ResolveAll>
    const Table* load(ResolveAll resolveAll, std::string& error)
    {
        return load(resolveAll, [](const Table&) { return std::string(); }, error);
    }

    // The file opened from now on; no effect once the library is loaded.
    void setName(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _name = name;
    }

private:
    std::mutex _mutex;  // everything below
    std::string _name;
    Table _table;
    bool _loaded = false;
};

} // namespace kite
