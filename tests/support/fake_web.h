// A fake web on the loopback test server: partner home pages and the result
// pages of the four search engines, served as GBK bytes, and sites that
// misbehave (any HttpReply or handler of the test server). The engine hosts
// and the partners' domains all name the one server; partners are told apart
// by a path in their domain ("127.0.0.1:port/p1").
#pragma once

#include "checks/engine_hosts.h"
#include "support/http_test_server.h"
#include "text/codec.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lm::testsupport {

// The request targets the checks send: a partner's home page (partner
// `name` of FakeWeb::domain), and the engines' pages for a partner domain.
inline std::string partnerTarget(std::string_view name = "") {
    return name.empty() ? "/" : "/" + std::string(name) + "/";
}
inline std::string baiduTarget(std::string_view domain) {
    return "/baidu?word=site%3A" + std::string(domain);
}
inline std::string googleTarget(std::string_view domain) {
    return "/search?&oe=gb2312&hl=zh-CN&q=site%3A" + std::string(domain);
}
inline std::string sosoTarget(std::string_view domain) {
    return "/q?w=site%3A" + std::string(domain);
}
inline std::string yahooTarget(std::string_view domain) {
    return "/search?bwm=i&bwmf=s&bwmo=d&p=" + std::string(domain);
}

class FakeWeb {
  public:
    FakeWeb() {
        server_.fallback([this](const HttpRequest& request) {
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                const auto special = handlers_.find(request.target);
                if (special == handlers_.end()) {
                    const auto page = pages_.find(request.target);
                    return page == pages_.end() ? HttpReply::page("", 404)
                                                : HttpReply::page(page->second);
                }
                handler = special->second;
            }
            return handler(request);
        });
    }

    // Answers `target` (path and query as sent) with `bytes` as they stand.
    void serveBytes(std::string target, std::string bytes) {
        std::lock_guard lock(mutex_);
        pages_[std::move(target)] = std::move(bytes);
    }
    // Answers `target` with the GBK bytes of a UTF-8 text.
    void serve(std::string target, std::string_view utf8) {
        serveBytes(std::move(target), text::gbk(utf8));
    }

    // Answers `target` as `handler` says, instead of with a page.
    void serveHandler(std::string target, Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_[std::move(target)] = std::move(handler);
    }
    void serveReply(std::string target, HttpReply reply) {
        serveHandler(std::move(target),
                     [reply = std::move(reply)](const HttpRequest&) { return reply; });
    }

    checks::EngineHosts engineHosts() const {
        const std::string a = server_.authority();
        return {a, a, a, a};
    }
    // Writes the data folder's engines.txt naming this fake web for all four
    // engines, so that the program itself asks it.
    void writeEnginesFile(const std::filesystem::path& dataDir) const {
        const std::string a = server_.authority();
        std::ofstream(dataDir / "engines.txt")
            << "baidu=" << a << "\ngoogle=" << a << "\nsoso=" << a << "\nyahoo=" << a << "\n";
    }
    // The domain of partner `name` ("p1" gives "127.0.0.1:port/p1"); the
    // empty name gives the server itself.
    std::string domain(std::string_view name = "") const {
        return name.empty() ? server_.authority() : server_.authority() + "/" + std::string(name);
    }
    // The request targets received, in order of arrival.
    std::vector<std::string> targets() const {
        std::vector<std::string> result;
        for (const HttpRequest& request : server_.requests())
            result.push_back(request.target);
        return result;
    }

    HttpTestServer& server() { return server_; }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> pages_;
    std::map<std::string, Handler> handlers_;
    HttpTestServer server_; // last: stops before the pages go
};

} // namespace lm::testsupport
