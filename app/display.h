// Whether the window can be shown, decided before the windowing toolkit
// starts: without a display it would abort the process.
#pragma once

#include <functional>
#include <string>

namespace lm::app {

struct DisplayPlan {
    // Non-empty: the window cannot be shown; a note for the user (UTF-8).
    std::string problem;
    // Non-empty: the platform list to hand to the toolkit. It ends with the
    // `minimal` platform, which the toolkit falls back to when the display
    // named in the environment cannot be reached: the program then reports
    // that instead of being aborted by the toolkit.
    std::string platforms;
};

inline constexpr const char* FallbackPlatform = "minimal";

// `variable(name)` reads the environment (null or empty: unset).
DisplayPlan planDisplay(const std::function<const char*(const char*)>& variable);

// The note for a display named in the environment that cannot be reached.
std::string unreachableDisplayNote(const std::function<const char*(const char*)>& variable);

} // namespace lm::app
