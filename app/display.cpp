/*
 * Decides from DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM, read through the caller's function,
 * whether the window can be shown and which platform list to give the toolkit. On Windows and
 * macOS the plan is always empty. Otherwise planDisplay fills problem, fills platforms, or leaves
 * both empty for a requested platform that needs no display server. unreachableDisplayNote names
 * whichever display variables are set.
 */
#include "app/display.h"

#include <string_view>

namespace lm::app {
namespace {

constexpr std::string_view Advice =
    "Run it on a desktop, or under a virtual X server, for example:\n"
    "  xvfb-run -a ./linkmonitor\n"
    "(linkmonitor --print shows the link table without a window.)\n";

std::string valueOf(const std::function<const char*(const char*)>& variable, const char* name) {
    const char* value = variable(name);
    return value ? std::string(value) : std::string();
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

DisplayPlan planDisplay(const std::function<const char*(const char*)>& variable) {
    DisplayPlan plan;
#if defined(_WIN32) || defined(__APPLE__)
    (void)variable;
    return plan; // the desktop is always there
#else
    const std::string requested = valueOf(variable, "QT_QPA_PLATFORM");
    const bool x11 = !valueOf(variable, "DISPLAY").empty();
    const bool wayland = !valueOf(variable, "WAYLAND_DISPLAY").empty();
    if (requested.empty()) {
        if (!x11 && !wayland) {
            plan.problem = "linkmonitor: no display to show the window on "
                           "(DISPLAY and WAYLAND_DISPLAY are not set).\n" +
                           std::string(Advice);
            return plan;
        }
        // Example: with both displays set the list is "xcb;wayland;minimal"; with only
        // WAYLAND_DISPLAY it is "wayland;minimal".
        plan.platforms =
            std::string(x11 ? "xcb;" : "") + (wayland ? "wayland;" : "") + FallbackPlatform;
        return plan;
    }
    // Only a lone xcb request is refused without DISPLAY; a list with ';' may still reach another
    // platform named in it.
    if (startsWith(requested, "xcb") && requested.find(';') == std::string::npos && !x11) {
        plan.problem = "linkmonitor: QT_QPA_PLATFORM asks for X11 (xcb), but DISPLAY is not "
                       "set.\n" +
                       std::string(Advice);
        return plan;
    }
    // Platforms that need a display server get the fallback that reveals an
    // unreachable one; the others (offscreen, vnc, eglfs, ...) are used as asked.
    if (startsWith(requested, "xcb") || startsWith(requested, "wayland") ||
        requested.find(';') != std::string::npos)
        plan.platforms = requested + ";" + FallbackPlatform;
    return plan;
#endif
}

std::string unreachableDisplayNote(const std::function<const char*(const char*)>& variable) {
    const std::string x11 = valueOf(variable, "DISPLAY");
    const std::string wayland = valueOf(variable, "WAYLAND_DISPLAY");
    std::string shown;
    if (!x11.empty()) shown = "DISPLAY=" + x11;
    // Example: with both set the note ends "(DISPLAY=:0, WAYLAND_DISPLAY=wayland-0)"; with neither
    // set, the parentheses are left out.
    if (!wayland.empty()) shown += (shown.empty() ? "" : ", ") + ("WAYLAND_DISPLAY=" + wayland);
    return "linkmonitor: cannot connect to the display" +
           (shown.empty() ? std::string() : " (" + shown + ")") + ".\n" + std::string(Advice);
}

} // namespace lm::app
