#pragma once
// Shared by the dispatch and connection tests: the lines the connection and
// dispatch code print (capturePrint is the output sink the fixtures install),
// and the root struct both fixtures declare as "Head".

#include "client/SendBuffer.h"
#include "proto_bytes.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace net_test {

inline std::mutex g_printMutex;
inline std::vector<std::string> g_printed;

} // namespace net_test

// Called from the main thread and from the socket thread.
inline void capturePrint(const std::string& text)
{
    std::lock_guard<std::mutex> lock(net_test::g_printMutex);
    net_test::g_printed.push_back(text);
}

// The lines printed since the last call.
inline std::vector<std::string> takePrinted()
{
    std::lock_guard<std::mutex> lock(net_test::g_printMutex);
    std::vector<std::string> out;
    out.swap(net_test::g_printed);
    return out;
}

// How many lines printed since the last takePrinted contain `needle`.
inline size_t countPrinted(const std::string& needle)
{
    std::lock_guard<std::mutex> lock(net_test::g_printMutex);
    return static_cast<size_t>(std::count_if(net_test::g_printed.begin(), net_test::g_printed.end(),
                                              [&](const std::string& s) { return s.find(needle) != std::string::npos; }));
}

// How many of the lines printed since the last takePrinted contain `needle`,
// counting the repeats that a "last line repeated N more times" line right
// after one of them stands for, and the lines that a "left out N more lines
// like "<needle>"" line stands for (the needle then being the line's format).
inline size_t countPrintedWithRepeats(const std::string& needle)
{
    std::lock_guard<std::mutex> lock(net_test::g_printMutex);
    size_t count = 0;
    bool after = false;
    for (const std::string& line : net_test::g_printed) {
        unsigned long repeats = 0;
        if (after && std::sscanf(line.c_str(), "last line repeated %lu more times", &repeats) == 1) {
            count += repeats;
            after = false;
            continue;
        }
        if (std::sscanf(line.c_str(), "left out %lu more lines like", &repeats) == 1) {
            count += line.find('"' + needle + '"') != std::string::npos ? repeats : 0;
            after = false;
            continue;
        }
        after = line.find(needle) != std::string::npos;
        count += after ? 1 : 0;
    }
    return count;
}

// The root struct every message shares: 28 bytes of fields, id at payload
// offset 4, sequence number at 16.
inline Bytes root(uint32_t id, uint32_t seq = 0)
{
    return st(Bytes().u32(id).u32(0).u32(0).u32(seq).zeros(12));
}

// Every byte waiting in the send buffer, taken out of it.
inline std::vector<uint8_t> takeSent()
{
    auto& buffer = net::send_buffer();
    CMutexGuard guard(buffer.mutex());
    const wd::CStream& s = buffer.stream();
    std::vector<uint8_t> bytes = s.length() ? std::vector<uint8_t>(s.at(0), s.at(0) + s.length()) : std::vector<uint8_t>{};
    buffer.clear();
    return bytes;
}
