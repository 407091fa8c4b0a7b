// The dialog "提醒与定时…": every setting of monitor.ini in one place, the
// lines of the file that are not used, and a test message on each channel
// set up, sent off the window's thread.
#pragma once

#include "alerts/channel.h"
#include "alerts/monitor_settings.h"

#include <QDialog>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lm::ui {

class Program;

class MonitorDialog final : public QDialog {
    Q_OBJECT

  public:
    // `desktop` is the window's desktop channel. The dialog lives as long
    // as its owner: a test message under way reports back to it.
    MonitorDialog(Program& program, alerts::AlertChannel& desktop, QWidget* owner);

    // Fills the fields from monitor.ini as it is now and opens, modal for
    // the owner.
    void openFromFile();

    // The settings the fields give; none, with a box naming the field, when
    // a value cannot be used.
    std::optional<alerts::MonitorSettings> fieldSettings();

    void accept() override;

  signals:
    // monitor.ini was written with these settings.
    void settingsWritten(const lm::alerts::MonitorSettings& settings);
    // A test message went out on every channel and each one answered.
    void testEnded();

  private:
    void sendTest();
    void showTestResults(const QStringList& lines);

    struct Field {
        const char* key;   // monitor.ini's key
        const char* label; // what the user reads
        QLineEdit* edit = nullptr;
    };

    Program& program_;
    alerts::AlertChannel& desktop_;
    std::vector<Field> fields_;
    QCheckBox* desktopBox_ = nullptr;
    QCheckBox* trayBox_ = nullptr;
    QLabel* problems_ = nullptr;
    QPlainTextEdit* results_ = nullptr;
    QPushButton* sendTest_ = nullptr;
    QPushButton* ok_ = nullptr;
    alerts::MonitorSettings read_; // the settings as read, beneath the fields
};

} // namespace lm::ui
