/*
 * Reads and writes monitor.ini, a file of "key = value" lines. read sorts every line into a kind,
 * takes the first valid line of each known key into MonitorSettings through take, and records
 * numbered problems; parseMonitorFile and readMonitorFile pass on its result. monitorFileText
 * reads the previous text again and writes it anew. It keeps blank, comment, unknown and
 * unparsable lines, drops password lines, keeps or rewrites the first line of each known key, and
 * appends keys that differ from their defaults. Outside Windows, readMonitorFile refuses a file
 * that others may access, and writeMonitorFile makes its target 0600 before any text is written.
 */
#include "alerts/monitor_settings.h"

#include "net/url.h"
#include "table/file_io.h"
#include "text/ascii.h"
#include "text/codec.h"
#include "text/utf8.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <set>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lm::alerts {
namespace {

// The order must match KeyNames: nameOf indexes KeyNames by the enumerator's value, and keyNamed
// casts an index back to a Key.
enum class Key {
    DailyAt,
    Desktop,
    MailTo,
    MailFrom,
    Smtp,
    SmtpUser,
    SmtpPasswordCommand,
    Webhook,
    CaFile,
    Tray,
};

// Ten names, one for each Key, in the same order.
constexpr std::array<std::string_view, 10> KeyNames = {
    "daily_at", "desktop", "mail_to", "mail_from", "smtp", "smtp_user", "smtp_password_command",
    "webhook",  "ca_file", "tray",
};

std::string_view nameOf(Key key) {
    return KeyNames[static_cast<std::size_t>(key)];
}

std::optional<Key> keyNamed(std::string_view name) {
    for (std::size_t i = 0; i < KeyNames.size(); ++i)
        if (text::ascii::equalsNoCase(name, KeyNames[i])) return static_cast<Key>(i);
    return std::nullopt;
}

// Skipped at the start when reading, and written first again by monitorFileText when the previous
// text had it.
constexpr std::string_view Bom = "\xEF\xBB\xBF";

// Blanks and the CR of a line that ends in CR LF.
std::string_view trim(std::string_view s) {
    return text::ascii::trimmed(s, [](char c) { return text::ascii::isBlank(c) || c == '\r'; });
}

bool isUtf8(std::string_view s) {
    for (std::size_t at = 0; at < s.size();) {
        const text::Utf8Sequence seq = text::utf8SequenceAt(s, at);
        // One malformed sequence anywhere makes the whole line not UTF-8.
        if (!seq.wellFormed) return false;
        at += seq.size;
    }
    return true;
}

bool hasControl(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') return true;
    return false;
}

// HH:MM (or H:MM), 00:00 to 23:59: minutes after midnight.
std::optional<int> timeOfDay(std::string_view s) {
    const auto colon = s.find(':');
    // The colon must be at index 1 or 2, with exactly two characters after it. "7:05" and "07:05"
    // both pass, while "7:5", "123:00" and ":05" fail.
    if (colon == std::string_view::npos || colon < 1 || colon > 2 || s.size() != colon + 3)
        return std::nullopt;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != colon && !text::ascii::isDigit(s[i])) return std::nullopt;
    int hours = 0;
    for (std::size_t i = 0; i < colon; ++i)
        hours = hours * 10 + (s[i] - '0');
    const int minutes = (s[colon + 1] - '0') * 10 + (s[colon + 2] - '0');
    // Only the range check rejects "24:00" or "12:60", since the digit checks pass them.
    if (hours > 23 || minutes > 59) return std::nullopt;
    // "07:05" gives 7 × 60 + 5 = 425.
    return hours * 60 + minutes;
}

std::string timeText(int minutes) {
    // Each part is written as two digits, so 425 is written as "07:05" whatever form was read.
    const auto two = [](int n) { return std::string{char('0' + n / 10), char('0' + n % 10)}; };
    return two(minutes / 60) + ":" + two(minutes % 60);
}

// local@domain, nothing a mail header or a server's command line could take
// for something else.
bool isMailAddress(std::string_view s) {
    const auto at = s.rfind('@');
    // The part before the last '@' is the local part; the address fails when that part or the
    // domain is empty.
    if (at == std::string_view::npos || at == 0 || at + 1 == s.size()) return false;
    // These characters are rejected anywhere in the address, local part included.
    if (s.find_first_of(" \t<>(),;:\"\\[]") != std::string_view::npos) return false;
    const std::string_view domain = s.substr(at + 1);
    return domain.front() != '.' && domain.back() != '.' &&
           domain.find("..") == std::string_view::npos &&
           domain.find('@') == std::string_view::npos;
}

std::optional<int> portNumber(std::string_view s) {
    // At most five characters, so the int cannot overflow before the range check; "0" and "65536"
    // fail.
    if (s.empty() || s.size() > 5) return std::nullopt;
    int port = 0;
    for (const char c : s) {
        if (!text::ascii::isDigit(c)) return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

// smtp://host[:port] or smtps://host[:port], a "/" after it allowed.
std::optional<SmtpServer> smtpServerOf(std::string_view written) {
    SmtpServer server;
    server.written = std::string(written);
    std::string_view rest = written;
    if (text::ascii::startsWithNoCase(rest, "smtps://")) {
        server.tls = true;
        rest.remove_prefix(8);
    } else if (text::ascii::startsWithNoCase(rest, "smtp://")) {
        rest.remove_prefix(7);
    } else {
        return std::nullopt;
    }
    if (rest.ends_with('/')) rest.remove_suffix(1);
    if (rest.empty() || rest.find_first_of("/?#@\\ ") != std::string_view::npos)
        return std::nullopt;
    std::string_view host = rest, port;
    const auto close = rest.rfind(']');
    const auto colon = rest.rfind(':');
    // Only a colon after any ']' separates a port, so the colons of a bracketed address stay in
    // the host: "[::1]:2525" gives the host part "[::1]" and port 2525.
    if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    // The host is checked by parsing it as an http URL, and server.host takes the parsed form.
    const auto url = net::parseUrl("http://" + std::string(host) + "/");
    if (!url || url->host.empty()) return std::nullopt;
    server.host = url->host;
    if (port.empty() && colon == std::string_view::npos) {
        server.port = server.tls ? 465 : 25;
    } else if (const auto number = portNumber(port)) {
        server.port = *number;
    } else {
        return std::nullopt;
    }
    return server;
}

bool isWebAddress(std::string_view s) {
    if (!text::ascii::startsWithNoCase(s, "http://") &&
        !text::ascii::startsWithNoCase(s, "https://"))
        return false;
    const auto url = net::parseUrl(s);
    // Besides the scheme prefix, the parsed URL must count as a web address and have a host.
    return url && url->web() && !url->host.empty();
}

// Takes `value` for `key` into `settings`; what is wrong with it otherwise.
// An empty value leaves the key at its default. The message names the value
// only where it cannot be a secret (a webhook address may carry a token).
std::optional<std::string> take(Key key, std::string_view value, MonitorSettings& settings) {
    const std::string name(nameOf(key));
    // The control-character check comes before the empty check, so a value holding only a tab is
    // refused rather than taken as empty.
    if (hasControl(value)) return name + " holds a control character";
    if (value.empty()) return std::nullopt;
    switch (key) {
    case Key::DailyAt:
        if (const auto minutes = timeOfDay(value)) {
            settings.dailyAt = minutes;
            return std::nullopt;
        }
        return "daily_at must be HH:MM (00:00 to 23:59), not " + std::string(value);
    case Key::Desktop:
    case Key::Tray:
        if (text::ascii::equalsNoCase(value, "yes") || text::ascii::equalsNoCase(value, "no")) {
            (key == Key::Tray ? settings.tray : settings.desktop) =
                text::ascii::equalsNoCase(value, "yes");
            return std::nullopt;
        }
        return name + " must be yes or no, not " + std::string(value);
    case Key::MailTo: {
        std::vector<std::string> addresses;
        for (std::string_view rest = value;;) {
            const auto comma = rest.find(',');
            const std::string_view address = trim(rest.substr(0, comma));
            if (!isMailAddress(address))
                return address.empty()
                           ? "mail_to names an empty address"
                           : "mail_to: " + std::string(address) + " is not a mail address";
            addresses.emplace_back(address);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        settings.mailTo = std::move(addresses);
        return std::nullopt;
    }
    case Key::MailFrom:
        if (!isMailAddress(value))
            return "mail_from: " + std::string(value) + " is not a mail address";
        settings.mailFrom = value;
        return std::nullopt;
    case Key::Smtp:
        if (auto server = smtpServerOf(value)) {
            settings.smtp = std::move(*server);
            return std::nullopt;
        }
        return "smtp must be smtp://host[:port] or smtps://host[:port]";
    case Key::SmtpUser:
        settings.smtpUser = value;
        return std::nullopt;
    case Key::SmtpPasswordCommand:
        settings.smtpPasswordCommand = value;
        return std::nullopt;
    case Key::Webhook:
        if (!isWebAddress(value)) return "webhook must be an http:// or https:// address";
        settings.webhook = value;
        return std::nullopt;
    case Key::CaFile:
        settings.caFile = value;
        return std::nullopt;
    }
    return std::nullopt;
}

// The value `settings` gives `key`, as the file writes it.
std::string valueText(Key key, const MonitorSettings& settings) {
    switch (key) {
    case Key::DailyAt:
        // An unset daily time writes as an empty value.
        return settings.dailyAt ? timeText(*settings.dailyAt) : std::string();
    case Key::Desktop:
        return settings.desktop ? "yes" : "no";
    case Key::MailTo: {
        std::string joined;
        for (const std::string& address : settings.mailTo)
            joined += (joined.empty() ? "" : ", ") + address;
        return joined;
    }
    case Key::MailFrom:
        return settings.mailFrom;
    case Key::Smtp:
        return settings.smtp ? settings.smtp->written : std::string();
    case Key::SmtpUser:
        return settings.smtpUser;
    case Key::SmtpPasswordCommand:
        return settings.smtpPasswordCommand;
    case Key::Webhook:
        return settings.webhook;
    case Key::CaFile:
        return settings.caFile;
    case Key::Tray:
        return settings.tray ? "yes" : "no";
    }
    return {};
}

// Whether the key is left at what a missing line gives.
bool isDefault(Key key, const MonitorSettings& settings) {
    // Desktop counts as default when on and tray when off; every other key counts as default when
    // its text is empty.
    if (key == Key::Desktop) return settings.desktop;
    if (key == Key::Tray) return !settings.tray;
    return valueText(key, settings).empty();
}

// A key that would keep a password in the file.
bool isPasswordKey(std::string_view name) {
    // A name that contains "password" in any case and is not a known key, such as "smtp_password".
    // The known smtp_password_command is not caught.
    return text::ascii::findNoCase(name, "password") != std::string_view::npos && !keyNamed(name);
}

// One line of the file as the reader took it.
struct Line {
    // Used lines set a key; NotUsed lines are kept but were refused, with or without a known key;
    // Password lines are dropped on writing.
    enum class Kind { Blank, Comment, Used, NotUsed, Unknown, Password };
    std::string_view text; // without its line end
    Kind kind = Kind::Blank;
    std::optional<Key> key; // for Used and NotUsed lines of a known key
};

struct Reading {
    MonitorFileText file;
    std::vector<Line> lines;
    bool endsWithNewline = true;
};

Reading read(std::string_view fileText) {
    Reading reading;
    if (fileText.starts_with(Bom)) fileText.remove_prefix(Bom.size());
    // Empty text counts as ending in a line break.
    reading.endsWithNewline = fileText.empty() || fileText.ends_with('\n');
    // The line number that first set each key, 0 while none has; line numbers start at 1, so 0 is
    // never a line.
    std::array<int, KeyNames.size()> setOn{};
    // Names are kept lowercased, so an unknown key is reported once however often or in whatever
    // case it appears.
    std::set<std::string> unknownNamed;
    MonitorSettings& settings = reading.file.settings;
    for (int number = 1; !fileText.empty(); ++number) {
        const auto end = fileText.find('\n');
        Line line;
        line.text = fileText.substr(0, end);
        // A last line without '\n' is taken whole and empties the text, ending the loop.
        fileText = end == std::string_view::npos ? std::string_view() : fileText.substr(end + 1);
        const auto problem = [&](std::string text) {
            reading.file.problems.push_back(
                {number, "line " + std::to_string(number) + ": " + std::move(text)});
        };
        const std::string_view content = trim(line.text);
        // Every line is NotUsed until a branch below decides otherwise.
        line.kind = Line::Kind::NotUsed;
        const auto eq = content.find('=');
        const std::string_view name = trim(content.substr(0, eq));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : trim(content.substr(eq + 1));
        if (content.empty()) {
            line.kind = Line::Kind::Blank;
        } else if (content.front() == '#') {
            line.kind = Line::Kind::Comment;
        } else if (!isUtf8(line.text)) {
            problem("not UTF-8 text; the line is not used");
        } else if (eq == std::string_view::npos || name.empty() || hasControl(name)) {
            problem("not a key = value line; the line is not used");
        } else if (const auto key = keyNamed(name)) {
            line.key = key;
            int& first = setOn[static_cast<std::size_t>(*key)];
            if (first != 0) {
                problem(std::string(nameOf(*key)) + " was set on line " + std::to_string(first) +
                        " already; this line is not used");
            } else if (auto why = take(*key, value, settings)) {
                problem(std::move(*why) + "; the line is not used");
            } else {
                first = number;
                line.kind = Line::Kind::Used;
            }
        } else if (isPasswordKey(name)) {
            line.kind = Line::Kind::Password;
            problem(std::string(name) + ": a password is never kept in this file and is not used; "
                                        "smtp_password_command names a command that prints it");
        } else {
            line.kind = Line::Kind::Unknown;
            // insert reports true only the first time a lowered name is added.
            if (unknownNamed.insert(text::ascii::lowered(name)).second)
                problem("unknown key " + std::string(name) + " is kept but not used");
        }
        reading.lines.push_back(line);
    }
    return reading;
}

std::string numbersOf(const std::vector<MonitorFileProblem>& problems) {
    std::string numbers;
    for (const MonitorFileProblem& problem : problems)
        numbers += (numbers.empty() ? "" : ",") + std::to_string(problem.line);
    return numbers;
}

} // namespace

MonitorFileText parseMonitorFile(std::string_view fileText) {
    return read(fileText).file;
}

std::string monitorFileText(const MonitorSettings& settings, std::string_view previousText) {
    // The previous text is read with the same rules, so each line's kind and key decide how it is
    // written now.
    const Reading previous = read(previousText);
    std::array<bool, KeyNames.size()> written{};
    // A byte order mark some editors put first stays first.
    std::string out = previousText.starts_with(Bom) ? std::string(Bom) : std::string();
    const auto add = [&](std::string_view line) {
        out += line;
        out += '\n';
    };
    const auto keyLine = [&](Key key) {
        const std::string value = valueText(key, settings);
        // A key with an empty value is written as "name =", which reading leaves at its default.
        return std::string(nameOf(key)) + (value.empty() ? " =" : " = " + value);
    };
    for (const Line& line : previous.lines) {
        switch (line.kind) {
        case Line::Kind::Blank:
        case Line::Kind::Comment:
        case Line::Kind::Unknown:
            add(line.text);
            break;
        case Line::Kind::Password:
            break;
        case Line::Kind::Used:
        case Line::Kind::NotUsed: {
            // Neither UTF-8 nor key = value: kept as the user wrote it, and
            // named again at the next reading.
            if (!line.key) {
                add(line.text);
                break;
            }
            bool& done = written[static_cast<std::size_t>(*line.key)];
            // Only the first line of each key is written; any later line of the same key is
            // dropped.
            if (done) break;
            done = true;
            // A line that says what the settings say stays as the user wrote it.
            MonitorSettings asWritten;
            // The line's own value is taken into fresh settings and compared as written text.
            // "daily_at = 7:05" stays as written when the settings give 07:05. A Used line always
            // holds '=', so the substr is within range.
            const bool same =
                line.kind == Line::Kind::Used &&
                !take(*line.key, trim(line.text.substr(line.text.find('=') + 1)), asWritten) &&
                valueText(*line.key, asWritten) == valueText(*line.key, settings);
            if (same)
                add(line.text);
            else
                add(keyLine(*line.key));
            break;
        }
        }
    }
    // Keys that had no line in the previous text are appended in KeyNames order, and only when
    // they are not at their default.
    for (std::size_t i = 0; i < KeyNames.size(); ++i) {
        const auto key = static_cast<Key>(i);
        if (!written[i] && !isDefault(key, settings)) add(keyLine(key));
    }
    return out;
}

MonitorFileRead readMonitorFile(const std::filesystem::path& path) {
    MonitorFileRead read;
    const table::FileRead file = table::readDataFile(path, table::SettingsFileLimit);
    const std::string name = path.string();
    if (file.result == table::FileRead::Result::Missing) return read;
    if (file.result == table::FileRead::Result::Unreadable) {
        read.result = MonitorFileRead::Result::Unreadable;
        read.problem = name + " cannot be read (" + file.problem +
                       "); no alert is sent and no "
                       "update is scheduled";
        read.statusNote = text::gbk("monitor.ini 无法读取");
        return read;
    }
#ifndef _WIN32
    struct stat info {};
    // Any permission bit for group or others refuses the file: mode 0644 is reported as "0644"
    // with the chmod advice.
    if (::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        read.result = MonitorFileRead::Result::Unreadable;
        read.problem = name + " may be read or written by others (mode " + mode +
                       ") and is not used; it may lead to a mail account: chmod 600 " + name;
        read.statusNote = text::gbk("monitor.ini 他人可读写，未使用");
        return read;
    }
#endif
    read.result = MonitorFileRead::Result::Read;
    read.text = file.bytes;
    // The settings are parsed from the read text so that read.text and read.file agree.
    read.file = parseMonitorFile(read.text);
    if (!read.file.problems.empty())
        read.statusNote =
            text::gbk("monitor.ini 第 " + numbersOf(read.file.problems) + " 行无法使用");
    return read;
}

bool writeMonitorFile(const std::filesystem::path& path, const MonitorSettings& settings,
                      std::string* problem) {
    const auto fail = [&](std::error_code why) {
        if (problem) *problem = why.message();
        return false;
    };
    // The previous text, whatever its mode: its comments and unknown keys stay.
    const table::FileRead previous = table::readDataFile(path, table::SettingsFileLimit);
    // The new text is built before any file is touched, so its comments and unknown keys come from
    // the previous bytes.
    const std::string text = monitorFileText(settings, previous.bytes);
    bool created = false;
#ifndef _WIN32
    // The new file takes the mode of the one it replaces: make that 0600
    // first, or create it so, before any text is written.
    const auto target = table::writtenPathFor(path);
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        // O_EXCL fails if something appeared at the path since the stat, so an existing file is
        // never taken over; the new file is empty with mode 0600.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return fail(std::error_code(errno, std::generic_category()));
        ::close(fd);
        created = true;
    } else if (S_ISREG(info.st_mode) && (info.st_mode & 07777) != 0600 &&
               ::chmod(target.c_str(), 0600) != 0) {
        return fail(std::error_code(errno, std::generic_category()));
    }
#endif
    std::error_code why;
    if (!table::writeFileAtomically(path, text, &why)) {
#ifndef _WIN32
        // A file created empty above is removed when the write fails, so the failure leaves no
        // empty settings file behind.
        if (created) ::unlink(target.c_str());
#endif
        return fail(why);
    }
    static_cast<void>(created);
    return true;
}

std::filesystem::path monitorFilePath(const std::filesystem::path& dataDir) {
    // The settings file sits directly in the data directory.
    return dataDir / "monitor.ini";
}

} // namespace lm::alerts
