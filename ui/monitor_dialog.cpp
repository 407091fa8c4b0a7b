/*
 * A dialog that edits the alert settings. The constructor builds one line edit per settings key,
 * plus the desktop and tray check boxes, a red problems label and a hidden results pane.
 * openFromFile reads the settings through Program, fills the fields with valueOf and opens the
 * dialog. fieldSettings turns the fields back into settings: it parses each field as a one-line
 * settings file and copies only that key with take, starting from read_. accept writes the result
 * and emits settingsWritten. sendTest delivers a test message on the global thread pool and posts
 * the results back to the dialog's thread.
 */
#include "ui/monitor_dialog.h"

#include "alerts/channel.h"
#include "ui/control_names.h"
#include "ui/program.h"
#include "ui/texts.h"
#include "ui/window_feedback.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace lm::ui {
namespace {

QString toQString(const char* text) {
    return QString::fromUtf8(text);
}

// Minutes since midnight as two-digit hours and minutes: 545 gives 545/60 = 9 and 545%60 = 5,
// shown as "09:05".
QString timeText(int minutes) {
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// What `settings` give the key of a text field, as the field shows it.
QString valueOf(std::string_view key, const alerts::MonitorSettings& settings) {
    // An unset daily time or SMTP server shows as an empty field, and a key no branch knows also
    // gives an empty string.
    if (key == "daily_at") return settings.dailyAt ? timeText(*settings.dailyAt) : QString();
    if (key == "mail_to") {
        QStringList addresses;
        for (const std::string& address : settings.mailTo)
            addresses << QString::fromStdString(address);
        return addresses.join(QStringLiteral(", "));
    }
    if (key == "mail_from") return QString::fromStdString(settings.mailFrom);
    if (key == "smtp")
        return settings.smtp ? QString::fromStdString(settings.smtp->written) : QString();
    if (key == "smtp_user") return QString::fromStdString(settings.smtpUser);
    if (key == "smtp_password_command") return QString::fromStdString(settings.smtpPasswordCommand);
    if (key == "webhook") return QString::fromStdString(settings.webhook);
    if (key == "ca_file") return QString::fromStdString(settings.caFile);
    return {};
}

// Takes the value of a text field's key from `from`.
void take(std::string_view key, alerts::MonitorSettings& to, const alerts::MonitorSettings& from) {
    if (key == "daily_at") to.dailyAt = from.dailyAt;
    if (key == "mail_to") to.mailTo = from.mailTo;
    if (key == "mail_from") to.mailFrom = from.mailFrom;
    if (key == "smtp") to.smtp = from.smtp;
    if (key == "smtp_user") to.smtpUser = from.smtpUser;
    if (key == "smtp_password_command") to.smtpPasswordCommand = from.smtpPasswordCommand;
    if (key == "webhook") to.webhook = from.webhook;
    if (key == "ca_file") to.caFile = from.caFile;
}

// A kind outside the switch gives an empty name.
const char* channelName(alerts::ChannelKind kind) {
    switch (kind) {
    case alerts::ChannelKind::Mail:
        return texts::MailChannel;
    case alerts::ChannelKind::Webhook:
        return texts::WebhookChannel;
    case alerts::ChannelKind::Desktop:
        return texts::DesktopChannel;
    }
    return "";
}

} // namespace

// The keys passed to `field` must be the ones valueOf and take match, or a field would show
// nothing and be read back into nothing.
MonitorDialog::MonitorDialog(Program& program, alerts::AlertChannel& desktop, QWidget* owner)
    : QDialog(owner), program_(program), desktop_(desktop) {
    setObjectName(toQString(names::MonitorDialog));
    setWindowTitle(toQString(texts::MonitorTitle));
    setWindowModality(Qt::WindowModal);

    auto* form = new QFormLayout;
    const auto field = [&](const char* key, const char* name, const char* label, const char* hint) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(toQString(name));
        if (hint != nullptr) edit->setPlaceholderText(toQString(hint));
        edit->setMinimumWidth(320);
        form->addRow(toQString(label), edit);
        // The label is kept so that a refusal box can name the field.
        fields_.push_back({key, label, edit});
    };
    field("daily_at", names::DailyAtField, texts::DailyAtLabel, texts::DailyAtHint);
    desktopBox_ = new QCheckBox(toQString(texts::DesktopLabel), this);
    desktopBox_->setObjectName(toQString(names::DesktopBox));
    form->addRow(QString(), desktopBox_);
    field("mail_to", names::MailToField, texts::MailToLabel, texts::MailToHint);
    field("mail_from", names::MailFromField, texts::MailFromLabel, nullptr);
    field("smtp", names::SmtpField, texts::SmtpLabel, texts::SmtpHint);
    field("smtp_user", names::SmtpUserField, texts::SmtpUserLabel, nullptr);
    field("smtp_password_command", names::SmtpPasswordCommandField, texts::SmtpPasswordCommandLabel,
          texts::SmtpPasswordCommandHint);
    field("webhook", names::WebhookField, texts::WebhookLabel, nullptr);
    field("ca_file", names::CaFileField, texts::CaFileLabel, nullptr);
    trayBox_ = new QCheckBox(toQString(texts::TrayLabel), this);
    trayBox_->setObjectName(toQString(names::TrayBox));
    form->addRow(QString(), trayBox_);

    problems_ = new QLabel(this);
    problems_->setObjectName(toQString(names::MonitorProblems));
    problems_->setWordWrap(true);
    problems_->setTextFormat(Qt::PlainText);
    QPalette red = problems_->palette();
    red.setColor(QPalette::WindowText, QColor(196, 0, 0));
    problems_->setPalette(red);

    results_ = new QPlainTextEdit(this);
    results_->setObjectName(toQString(names::TestResults));
    results_->setReadOnly(true);
    results_->setMaximumHeight(80);
    results_->hide();

    auto* buttons = new QDialogButtonBox(this);
    sendTest_ = buttons->addButton(toQString(texts::SendTestButton), QDialogButtonBox::ActionRole);
    sendTest_->setObjectName(toQString(names::SendTestButton));
    ok_ = buttons->addButton(toQString(texts::OkButton), QDialogButtonBox::AcceptRole);
    ok_->setObjectName(toQString(names::MonitorOkButton));
    buttons->addButton(toQString(texts::CancelButton), QDialogButtonBox::RejectRole);
    // accepted leads to the overriding accept, which checks and writes the settings before the
    // dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &MonitorDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &MonitorDialog::reject);
    connect(sendTest_, &QPushButton::clicked, this, &MonitorDialog::sendTest);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problems_);
    layout->addWidget(results_);
    layout->addWidget(buttons);
}

void MonitorDialog::openFromFile() {
    const alerts::MonitorFileRead read = program_.readMonitorSettings();
    // Kept as the base for fieldSettings, so keys without a field keep their read values when
    // written back.
    read_ = read.file.settings;
    for (const Field& f : fields_)
        f.edit->setText(valueOf(f.key, read_));
    desktopBox_->setChecked(read_.desktop);
    trayBox_->setChecked(read_.tray);
    // Without a tray there is nowhere to stay; the option is kept as it is.
    trayBox_->setEnabled(QSystemTrayIcon::isSystemTrayAvailable() || read_.tray);
    results_->clear();
    results_->hide();
    // A file refused (one that others may change could name any command to
    // run) is not written over with what the fields show, which would be
    // the defaults: its owner fixes it first, as ssh asks of a key file.
    const bool refused = read.result == alerts::MonitorFileRead::Result::Unreadable;
    // Only an unreadable file disables OK and the test. Problems in a readable file are listed,
    // but the dialog can still save over them.
    ok_->setEnabled(!refused);
    sendTest_->setEnabled(!refused);
    QStringList lines;
    if (refused) {
        lines << toQString(texts::MonitorFileRefused).arg(QString::fromStdString(read.problem));
    } else if (!read.file.problems.empty()) {
        lines << toQString(texts::MonitorFileProblems);
        for (const alerts::MonitorFileProblem& problem : read.file.problems)
            lines << QString::fromStdString(problem.text);
    }
    problems_->setText(lines.join(QLatin1Char('\n')));
    problems_->setVisible(!lines.isEmpty());
    // The problems label may have just appeared or gone, so the dialog is resized to fit.
    adjustSize();
    // open() returns at once; the outcome arrives later through accept or reject.
    open();
}

std::optional<alerts::MonitorSettings> MonitorDialog::fieldSettings() {
    alerts::MonitorSettings settings = read_;
    for (const Field& f : fields_) {
        // Each value is read as its own line of the file would be, by the
        // reader every mode uses, so the dialog accepts what they accept.
        const std::string line =
            std::string(f.key) + " = " + f.edit->text().trimmed().toStdString();
        const alerts::MonitorFileText parsed = alerts::parseMonitorFile(line);
        if (!parsed.problems.empty()) {
            std::string why = parsed.problems.front().text;
            if (why.starts_with("line 1: ")) why.erase(0, 8);
            WindowFeedback::openModalBox(this,
                                         toQString(texts::SettingRefused)
                                             .arg(toQString(f.label), QString::fromStdString(why)),
                                         toQString(texts::MonitorTitle));
            f.edit->setFocus(Qt::OtherFocusReason);
            f.edit->selectAll();
            // The first refused field stops the check and gets the focus with its text selected;
            // nullopt tells the caller to keep the dialog open.
            return std::nullopt;
        }
        take(f.key, settings, parsed.settings);
    }
    // The check boxes are not parsed; their state is taken as it stands.
    settings.desktop = desktopBox_->isChecked();
    settings.tray = trayBox_->isChecked();
    return settings;
}

void MonitorDialog::accept() {
    const auto settings = fieldSettings();
    if (!settings) return;
    std::string problem;
    if (!program_.writeMonitorSettings(*settings, &problem)) {
        WindowFeedback::openModalBox(
            this, toQString(texts::MonitorFileNotWritten).arg(QString::fromStdString(problem)),
            toQString(texts::MonitorTitle));
        // A failed write keeps the dialog open with its fields as the user left them.
        return;
    }
    // The written settings become the new base, so a later open or test starts from what is on
    // disk.
    read_ = *settings;
    emit settingsWritten(*settings);
    QDialog::accept();
}

void MonitorDialog::sendTest() {
    const auto settings = fieldSettings();
    if (!settings) return;
    std::vector<std::string> problems;
    // The channels are held in a shared_ptr because the pool's task must be copyable, which a
    // vector of unique_ptr is not; the task's copy keeps them alive until it ends.
    auto channels = std::make_shared<std::vector<std::unique_ptr<alerts::AlertChannel>>>(
        program_.networkChannels(*settings, &problems));
    QStringList lines;
    for (const std::string& problem : problems)
        lines << QString::fromStdString(problem);
    const bool desktop = settings->desktop;
    // With no network channel and the desktop box off, nothing is sent: the dialog reports that
    // there is no channel and ends the test at once, without a worker.
    if (channels->empty() && !desktop) {
        lines << toQString(texts::NoChannel);
        showTestResults(lines);
        emit testEnded();
        return;
    }
    // Disabled until the worker's results come back, so that two tests never overlap.
    sendTest_->setEnabled(false);
    showTestResults(QStringList(lines) << toQString(texts::TestSending));
    // Each channel keeps to its own time limits; the window is never held.
    // The window waits for the pool before the dialog goes.
    alerts::AlertChannel* desktopChannel = desktop ? &desktop_ : nullptr;
    QThreadPool::globalInstance()->start([this, channels, desktopChannel, lines] {
        QStringList results = lines;
        std::vector<alerts::AlertChannel*> all;
        for (const auto& channel : *channels)
            all.push_back(channel.get());
        if (desktopChannel != nullptr) all.push_back(desktopChannel);
        // Milliseconds since the epoch, the time the test message carries.
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        // Network channels are sent first and the desktop channel last, each adding one line with
        // its name and either the delivered text or its reason.
        for (alerts::AlertChannel* channel : all) {
            const alerts::Delivery delivery = channel->deliver(channel->testMessage(now));
            results << toQString(texts::TestResult)
                           .arg(toQString(channelName(channel->kind())),
                                delivery.delivered ? toQString(texts::Delivered)
                                                   : QString::fromStdString(delivery.reason));
        }
        // Queued to the dialog's thread, since the button and the results pane may only be touched
        // there.
        QMetaObject::invokeMethod(
            this,
            [this, results] {
                sendTest_->setEnabled(true);
                showTestResults(results);
                emit testEnded();
            },
            Qt::QueuedConnection);
    });
}

// Replaces whatever an earlier test showed; openFromFile clears and hides the pane again.
void MonitorDialog::showTestResults(const QStringList& lines) {
    results_->setPlainText(lines.join(QLatin1Char('\n')));
    results_->show();
}

} // namespace lm::ui
