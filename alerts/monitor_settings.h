// monitor.ini in the data folder: how the monitor runs by itself (the daily
// time) and whom it tells (desktop, e-mail, webhook). Plain `key = value`
// lines in UTF-8; a line whose first non-blank character is `#` is a
// comment. The reader gives typed values and names every line it cannot
// use; the writer keeps comments and keys this program does not know. The
// file may lead to a mail account, so it is private to its owner (mode
// 0600): one that others may read or write is refused, and no password is
// ever kept in it, only a command that prints one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lm::alerts {

// The mail server of `smtp = smtp://host[:port]` (STARTTLS when the server
// offers it) or `smtps://host[:port]` (TLS from the first byte).
struct SmtpServer {
    bool tls = false;    // smtps://
    std::string host;    // as the URL standard writes it: lower case, IPv6 in brackets
    int port = 0;        // as written, else 25 for smtp:// and 465 for smtps://
    std::string written; // the value as the file gives it

    bool operator==(const SmtpServer&) const = default;
};

struct MonitorSettings {
    // Minutes after local midnight of the day's update; none: no schedule.
    std::optional<int> dailyAt;
    bool desktop = true;
    std::vector<std::string> mailTo; // each address as written, trimmed
    std::string mailFrom;
    std::optional<SmtpServer> smtp;
    std::string smtpUser;
    // A command whose first line of output is the mail password.
    std::string smtpPasswordCommand;
    std::string webhook; // an http:// or https:// address
    std::string caFile;  // an extra certificate authority file
    // Closing the window leaves it running in the system tray (where there
    // is one), so that its daily time still comes.
    bool tray = false;

    bool operator==(const MonitorSettings&) const = default;
};

// A line of monitor.ini the program does not use, and why (UTF-8, English,
// for standard error: "line 4: daily_at must be HH:MM, not 25:00").
struct MonitorFileProblem {
    int line = 0; // from 1
    std::string text;
};

// What the text of monitor.ini gives.
struct MonitorFileText {
    MonitorSettings settings;
    // Each line that was not used, in line order; a key this program does
    // not know is named once, at its first line.
    std::vector<MonitorFileProblem> problems;
};

MonitorFileText parseMonitorFile(std::string_view fileText);

// The text of monitor.ini for `settings`, written over `previousText` (the
// file as it was, or empty): comments, blank lines and unknown keys stay
// where they were; a known key's line stays as written when its value is
// unchanged and is rewritten in place otherwise; a known key the previous
// text lacked is added at the end. Lines that were not used for a known key
// (a second daily_at, a bad value) give way to the settings' value, and a
// line that would keep a password is dropped.
std::string monitorFileText(const MonitorSettings& settings, std::string_view previousText);

// What reading monitor.ini found.
struct MonitorFileRead {
    enum class Result {
        Read,      // settings and problems as the file gives them
        Missing,   // no file: the default settings
        Unreadable // not read or refused: the default settings; `problem` says why
    };
    Result result = Result::Missing;
    MonitorFileText file;
    std::string problem; // UTF-8, a line for standard error
    // The whole of what the file's problems say, short, for the status
    // line (GBK); empty when there is nothing to say.
    std::string statusNote;
    std::string text; // the bytes read, for a later write over them
};

// Reads monitor.ini as every file of the data folder is read (a regular
// file of a sane size; a directory or FIFO in its place is unreadable, never
// a hang), and refuses it when its group or others may read or write it.
MonitorFileRead readMonitorFile(const std::filesystem::path& path);

// Writes `settings` to `path` over what is there now (monitorFileText),
// through a temporary file and a rename, with mode 0600: no moment exists
// when others may read the new text. On failure `path` keeps its previous
// content and `problem` (when given) says why, in the system's words.
[[nodiscard]] bool writeMonitorFile(const std::filesystem::path& path,
                                    const MonitorSettings& settings,
                                    std::string* problem = nullptr);

// The monitor.ini file of a data folder.
std::filesystem::path monitorFilePath(const std::filesystem::path& dataDir);

} // namespace lm::alerts
