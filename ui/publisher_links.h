// The publisher's web addresses: the site opened when the program ends and
// the five links of the main window's hypertext box.
#pragma once

#include <array>

namespace lm::ui {

struct PublisherLink {
    const char* text; // UTF-8
    const char* address;
};

inline constexpr const char* PublisherSite = "http://www.lingcheng.example/";

inline constexpr std::array<PublisherLink, 5> PublisherLinks = {{
    {"翎橙官网", "http://www.lingcheng.example/"},
    {"链接交换", "http://www.lingcheng.example/links/"},
    {"站长论坛", "http://bbs.lingcheng.example/"},
    {"软件下载", "http://www.lingcheng.example/download/"},
    {"联系我们", "http://www.lingcheng.example/contact/"},
}};

} // namespace lm::ui
