// The proxy variables of the environment for one test, shared by the
// proxy choice's tests and the fetch's.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

namespace lm::testsupport {

// The proxy variables of the environment for one test, as curl reads them;
// every one of them is unset before and after.
class ProxyEnvironment {
  public:
    explicit ProxyEnvironment(
        std::initializer_list<std::pair<const char*, std::string>> variables) {
        clear();
        for (const auto& [name, value] : variables)
            ::setenv(name, value.c_str(), 1);
    }
    ~ProxyEnvironment() { clear(); }
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

  private:
    static void clear() {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            ::unsetenv(name);
    }
};

} // namespace lm::testsupport
