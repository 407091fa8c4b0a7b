// The program behind the main window: its settings, the link table, and the
// checks' workers.
#pragma once

#include "app/settings.h"
#include "checks/workers.h"
#include "table/link_table.h"
#include "ui/program.h"

namespace lm::app {

class WindowProgram final : public ui::Program {
  public:
    // `table` and `settings` outlive every worker: the program keeps them
    // until the process ends.
    WindowProgram(table::LinkTable& table, Settings& settings);

    std::string start() override;
    std::string delayText() const override;
    void setDelay(std::string_view text) override;
    bool saveTable() override;
    void startUpdateSelected(checks::UserFeedback& feedback) override;
    void startUpdateAll(checks::UserFeedback& feedback) override;
    void finish() override;

  private:
    checks::WorkerContext context(checks::UserFeedback& feedback) const;

    table::LinkTable& table_;
    Settings& settings_;
};

} // namespace lm::app
