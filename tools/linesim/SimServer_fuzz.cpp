// Feeds arbitrary bytes to the simulator as a line application's and a caller's streams.
#include "SimServer.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

using namespace dict;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    linesim::SimConfig config;
    std::string error;
    linesim::ParseConfig("connect_ms = 0\n[modem \"M\"]\n[modem \"N\"]\ndevconfig = none\n", config, error);
    linesim::SimServer server(config);
    int app[2], caller[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, app) != 0)
        return 0;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, caller) != 0) {
        ::close(app[0]);
        ::close(app[1]);
        return 0;
    }
    int a = server.AddPeer(app[0]);
    int c = server.AddPeer(caller[0]);
    auto hello = [](uint32_t kind) {
        return wire::Encode(wire::kHello, wire::Writer().U32(kind).U32(wire::kProtocolVersion).Str(""));
    };
    auto h = hello(wire::kApp);
    server.Feed(a, h.data(), h.size());
    h = hello(wire::kCaller);
    server.Feed(c, h.data(), h.size());
    // the first half to the application, the rest to the caller
    size_t half = size / 2;
    server.Feed(a, data, half);
    server.Feed(c, data + half, size - half);
    ::close(app[1]);
    ::close(caller[1]);
    return 0;
}
