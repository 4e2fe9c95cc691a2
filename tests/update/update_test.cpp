/*
 * Runs CheckUpdate over real HTTP against a small server inside the test process. A test hands
 * LocalHttpServer a table of paths and replies, passes the address from url() to CheckUpdate and
 * compares the returned fields; requests() shows how many requests arrived. The server answers on
 * its own thread and shares only the stop flag and the request counter with the test. Failures are
 * expected to come back as a result with Available false.
 */
#include "update/update.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace nuvra::update {
namespace {

using namespace std::chrono_literals;

struct Reply {
    // The defaults let a table entry be written as just {status, body}, meaning no redirect and an
    // immediate answer.
    Reply(int status, std::string body, std::string location = "",
          std::chrono::milliseconds delay = 0ms)
        : status(status), body(std::move(body)), location(std::move(location)), delay(delay) {}
    int status;
    std::string body;
    std::string location;            // sent as Location header when not empty
    std::chrono::milliseconds delay; // wait before answering
};

// A tiny HTTP/1.1 server on 127.0.0.1 (ephemeral port) answering one connection at a time from
// a table of paths. Stopped and joined when the object dies, even in the middle of a delay.
class LocalHttpServer {
public:
    // The socket is already listening when the constructor returns, so a client can connect before
    // the thread first polls. The environment change applies to the whole process and outlives the
    // object.
    explicit LocalHttpServer(std::map<std::string, Reply> routes) : m_routes(std::move(routes)) {
        // A proxy configured in the environment must not intercept loopback requests.
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listen < 0)
            throw std::runtime_error("socket");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free one; getsockname() below reads back which it was.
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(m_listen, 8) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
            ::close(m_listen);
            throw std::runtime_error("bind/listen");
        }
        m_port = ntohs(addr.sin_port);
        // Started last, in the body, when the port is known and the members declared after
        // m_thread are initialised, since serve() uses them straight away.
        m_thread = std::thread([this] { serve(); });
    }
    // The flag is set under the mutex so that a delayed answer cannot miss the wake-up. The thread
    // is joined before the listening socket is closed, so serve() never polls a closed descriptor.
    ~LocalHttpServer() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
        ::close(m_listen);
    }
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer& operator=(const LocalHttpServer &) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    int requests() const { return m_requests; }

private:
    bool stopping() {
        std::lock_guard lock(m_mutex);
        return m_stop;
    }

    void serve() {
        while (!stopping()) {
            pollfd pfd{m_listen, POLLIN, 0};
            // The 50 ms limit bounds how long an idle server takes to notice the stop flag. A
            // timeout and an error both lead back to that check.
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            answer(client);
            ::close(client);
        }
    }

    // Reads up to the blank line that ends the headers, which is enough for a GET without a body.
    // A client that closes early or stays silent for 2 seconds gets no answer, and serve() closes
    // the connection.
    void answer(int client) {
        std::string request;
        char buf[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd pfd{client, POLLIN, 0};
            if (::poll(&pfd, 1, 2000) <= 0)
                return;
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            request.append(buf, static_cast<size_t>(n));
        }
        // Counted before any delay, so a request whose client gives up waiting is included.
        ++m_requests;
        // "GET /path HTTP/1.1"
        size_t start = request.find(' ') + 1;
        // For "GET /a HTTP/1.1" start is 4 and the next space is at 6, so the path is the 2
        // characters "/a".
        std::string path = request.substr(start, request.find(' ', start) - start);
        auto it = m_routes.find(path);
        Reply reply = it != m_routes.end() ? it->second : Reply(404, "not found");
        if (reply.delay > 0ms) {
            std::unique_lock lock(m_mutex);
            // The wait releases the mutex, so the destructor can set the flag meanwhile. A true
            // result means stop, and the connection ends unanswered.
            if (m_wake.wait_for(lock, reply.delay, [this] { return m_stop; }))
                return;
        }
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n" +
                           "Content-Type: application/json\r\nConnection: close\r\n" +
                           "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        if (!reply.location.empty())
            head += "Location: " + reply.location + "\r\n";
        // The client may have hung up during the delay. MSG_NOSIGNAL turns that into a failed send
        // instead of a SIGPIPE that would end the test process.
        std::string message = head + "\r\n" + reply.body;
        ::send(client, message.data(), message.size(), MSG_NOSIGNAL);
    }

    std::map<std::string, Reply> m_routes;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Guarded by m_mutex, unlike the counter below, which is atomic because the test thread reads
    // it without a lock.
    bool m_stop = false;
    std::atomic<int> m_requests{0};
};

struct DocumentCase {
    const char* name;
    Reply reply;
    bool available;
    const char* latest;      // expected when available
    const char* downloadURL; // expected when available
};

// Many rejected replies still name v9.0.0, so they would be reported as updates if the status or
// the shape of the document were not checked. Even 203 is refused.
TEST(CheckUpdate, ReadsTheVersionDocument) {
    const DocumentCase cases[] = {
        // Only "latest": v1.3.1 ranks above the built-in v1.3.1-dev; no download address.
        {"release of the running pre-release", {200, R"({"latest":"v1.3.1"})"}, true, "v1.3.1", ""},
        {"older release",
         {200, R"({"latest":"1.3.0","download_url":"https://d/x"})"},
         false,
         "",
         ""},
        {"keys in any case, others ignored",
         {200, R"({"LATEST":"v2.0.0","Download_URL":"https://d/2","Notes":"n","size":12})"},
         true,
         "v2.0.0",
         "https://d/2"},
        {"letters only",
         {200, R"({"latest":"newest","download_url":"https://d/x"})"},
         false,
         "",
         ""},
        {"missing latest", {200, R"({"download_url":"https://d/x"})"}, false, "", ""},
        {"not found", {404, R"({"latest":"v9.0.0"})"}, false, "", ""},
        {"server error", {500, R"({"latest":"v9.0.0"})"}, false, "", ""},
        {"other success status", {203, R"({"latest":"v9.0.0"})"}, false, "", ""},
        {"bad JSON", {200, R"({"latest":"v9.0.0",)"}, false, "", ""},
        {"not an object", {200, R"(["v9.0.0"])"}, false, "", ""},
        {"latest not a string", {200, R"({"latest":9})"}, false, "", ""},
        {"notes not a string", {200, R"({"latest":"v9.0.0","notes":{"a":1}})"}, false, "", ""},
        {"empty body", {200, ""}, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case starts the counter at zero, so the count of 1 also shows that
        // a failed check is not retried.
        LocalHttpServer server({{"/main/version.json", c.reply}});
        UpdateCheck result = CheckUpdate(server.url("/main/version.json"));
        EXPECT_EQ(server.requests(), 1);
        EXPECT_EQ(result.Available, c.available);
        if (c.available) {
            EXPECT_EQ(result.Latest, c.latest);
            EXPECT_EQ(result.DownloadURL, c.downloadURL);
        }
    }
}

TEST(CheckUpdate, FollowsRedirects) {
    // The Location is a bare path, so the client has to resolve it against the first address. The
    // two requests counted below are one for each hop.
    LocalHttpServer server({{"/old/version.json", {302, "", "/main/version.json"}},
                            {"/main/version.json",
                             {200, R"({"latest":"v1.4.0","download_url":"https://d/1.4",)"
                                   R"("notes":"fixes"})"}}});
    UpdateCheck result = CheckUpdate(server.url("/old/version.json"));
    EXPECT_TRUE(result.Available);
    EXPECT_EQ(result.Latest, "v1.4.0");
    EXPECT_EQ(result.DownloadURL, "https://d/1.4");
    EXPECT_EQ(result.Notes, "fixes");
    EXPECT_EQ(server.requests(), 2);
}

TEST(CheckUpdate, GivesUpAfterThreeSeconds) {
    // The 5 second delay lies beyond the limit of 4.5 seconds checked below, which in turn leaves
    // slack over the 3 second timeout. The server's destructor cuts the rest of the delay short.
    LocalHttpServer server({{"/main/version.json", {200, R"({"latest":"v9.0.0"})", "", 5000ms}}});
    auto started = std::chrono::steady_clock::now();
    UpdateCheck result = CheckUpdate(server.url("/main/version.json"));
    auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(result.Available);
    // The answer would have said "update available": only the time limit can have stopped it.
    EXPECT_LT(elapsed, 4500ms);
}

TEST(CheckUpdate, UnreachableServerIsSilent) {
    int port;
    {
        LocalHttpServer probe({});
        // url("") is the prefix followed by the port, so removing the prefix leaves only digits
        // for stoi().
        port = std::stoi(probe.url("").substr(std::string("http://127.0.0.1:").size()));
    } // closed: nothing listens there now
    UpdateCheck result =
        CheckUpdate("http://127.0.0.1:" + std::to_string(port) + "/main/version.json");
    EXPECT_FALSE(result.Available);
}

} // namespace
} // namespace nuvra::update
