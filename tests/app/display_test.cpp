// Whether the window can be shown is decided before the toolkit starts, and
// a missing or unreachable display ends the program with a note, not a crash.
#include "app/display.h"
#include "support/installed_program.h"

#include <gtest/gtest.h>

#include <map>

using lm::app::planDisplay;
using lm::testsupport::InstalledProgram;
using lm::testsupport::runProcess;

namespace {

// Each case gives planDisplay a lookup over its own map, so the real environment plays no part; a
// plan counts as showable when its problem text is empty, and DISPLAY=:0 alone, for example,
// yields "xcb;minimal".
TEST(DisplayPlan, NeedsADisplayUnlessTheToolkitIsToldToDoWithout) {
    struct Case {
        std::map<std::string, std::string> environment;
        bool showable;
        std::string platforms;
    };
    const Case cases[] = {
        {{}, false, ""},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false, ""},
        {{{"DISPLAY", ":0"}}, true, "xcb;minimal"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, true, "wayland;minimal"},
        {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true, "xcb;wayland;minimal"},
        {{{"QT_QPA_PLATFORM", "xcb"}}, false, ""},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":5"}}, true, "xcb;minimal"},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, true, ""},
        {{{"QT_QPA_PLATFORM", "vnc"}}, true, ""},
    };
    for (const Case& c : cases) {
        const auto plan = planDisplay([&](const char* name) -> const char* {
            const auto it = c.environment.find(name);
            // A name missing from the map reads as nullptr, which differs from a variable set to
            // the empty string; both still mean no display.
            return it == c.environment.end() ? nullptr : it->second.c_str();
        });
        // The "K=V " pairs name the failing case in each message.
        std::string shown;
        for (const auto& [k, v] : c.environment)
            shown += k + "=" + v + " ";
        EXPECT_EQ(plan.problem.empty(), c.showable) << shown;
        EXPECT_EQ(plan.platforms, c.platforms) << shown;
        if (!c.showable) {
            EXPECT_NE(plan.problem.find("xvfb-run"), std::string::npos);
        }
    }
}

TEST(DisplayPlan, TheProgramWithoutAReachableDisplaySaysSoAndEndsCleanly) {
    InstalledProgram program;
    const std::string exe = "'" + program.exe.string() + "'";
    // The first run has no display at all; the second names :97, a display that is set but
    // expected to be unreachable.
    for (const std::string environment :
         {"env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM",
          "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:97"}) {
        // With 2>&1 the note reaches r.out, where xvfb-run is looked for.
        const auto r = runProcess(environment + " " + exe + " 2>&1");
        EXPECT_EQ(r.exitCode, 1) << environment << "\n" << r.out;
        EXPECT_NE(r.out.find("xvfb-run"), std::string::npos) << r.out;
    }
}

} // namespace
