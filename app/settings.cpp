/*
 * Implements the data folder's settings: openFolder opens the folder and takes its lock only for
 * an owner, readFiles reads mirtal.txt and engines.txt into the delay and the engine hosts, and
 * collects what they could not give as UTF-8 notes for standard error and short GBK notes for the
 * status line. parseEngineHosts walks engines.txt line by line and matches names against
 * checks::EngineCodes, with each host checked by isHostAndPort. The delay is held in an atomic and
 * parsed from the text delayTextOf cuts, so workers can read it while setDelay changes it.
 */
#include "app/settings.h"

#include "net/url.h"
#include "table/file_io.h"
#include "text/ascii.h"
#include "text/codec.h"
#include "text/gbk_text.h"

#include <vector>

namespace lm::app {
namespace {

// Blanks and the CR of a line that ends in CR LF.
std::string_view trim(std::string_view s) {
    return text::ascii::trimmed(s, [](char c) { return text::ascii::isBlank(c) || c == '\r'; });
}

bool isPort(std::string_view port) {
    return !port.empty() && port.find_first_not_of("0123456789") == std::string_view::npos;
}

// host, host:port, [IPv6] or [IPv6]:port, as the checks put it after
// "http://", and an address a browser would follow: a port up to 65535, an
// IPv6 address the URL standard reads, a host UTS #46 accepts.
bool isHostAndPort(std::string_view host) {
    // The URL parser refuses what a browser would not follow; the character checks below then
    // narrow it to the forms the checks write, so "a@b" parses as a URL with a user name but fails
    // the host character loop.
    if (!net::parseUrl("http://" + std::string(host) + "/")) return false;
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        // At least two characters must sit between the brackets: "[]" has close 1 and "[:]" close
        // 2, while "[::1]" has close 4.
        if (close == std::string_view::npos || close < 3) return false;
        const std::string_view address = host.substr(1, close - 1);
        const std::string_view rest = host.substr(close + 1);
        return address.find(':') != std::string_view::npos &&
               address.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos &&
               (rest.empty() || (rest.front() == ':' && isPort(rest.substr(1))));
    }
    // Without a colon, substr(0, npos) makes the whole host the name.
    const auto colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    if (name.empty()) return false;
    for (const char c : name) {
        const bool hostChar = text::ascii::isAlnum(c) || c == '.' || c == '-';
        if (!hostChar) return false;
    }
    // "example.com:8080" gives the name "example.com" and the port "8080"; "example.com:" fails,
    // as isPort refuses an empty port.
    return colon == std::string_view::npos || isPort(host.substr(colon + 1));
}

// The host of an engines.txt line as the checks use it, or empty when the
// line gives none they can ask.
std::string_view engineHostOf(std::string_view written) {
    if (text::ascii::startsWithNoCase(written, "http://")) written.remove_prefix(7);
    if (written.ends_with('/')) written.remove_suffix(1);
    return isHostAndPort(written) ? written : std::string_view();
}

} // namespace

Settings::Settings(Paths paths) : paths_(std::move(paths)) {}

DataFolderCheck Settings::openFolder(FolderAccess access) {
    access_ = access;
    // A reader passes no lock, so it opens the folder without holding it.
    return openDataFolder(paths_.dataDir, access == FolderAccess::Owner ? &lock_ : nullptr);
}

SettingsFilesRead Settings::readFiles() {
    SettingsFilesRead read;
    const table::FileRead delayFile =
        table::readDataFile(paths_.delayFile, table::SettingsFileLimit);
    // The delay is parsed from the cut text, so bytes after a NUL or Ctrl+Z never reach it.
    delayText_ = delayTextOf(delayFile.bytes);
    delay_ = text::textToInteger(delayText_);
    if (delayFile.result == table::FileRead::Result::Unreadable) {
        read.notes.push_back("the delay file " + paths_.delayFile.string() + " cannot be read (" +
                             delayFile.problem + "); the delay is 0");
        read.statusNotes.push_back(text::gbk("mirtal.txt 无法读取"));
    }

    const table::FileRead enginesFile =
        table::readDataFile(paths_.enginesFile, table::SettingsFileLimit);
    if (enginesFile.result == table::FileRead::Result::Unreadable) {
        read.notes.push_back("the engine hosts file " + paths_.enginesFile.string() +
                             " cannot be read (" + enginesFile.problem +
                             "); the usual engines are asked");
        read.statusNotes.push_back(text::gbk("engines.txt 无法读取"));
    }
    const EnginesFile engines = parseEngineHosts(enginesFile.bytes);
    engineHosts_ = engines.hosts;
    if (!engines.unusable.empty()) {
        std::string numbers;
        for (const EnginesFile::Line& line : engines.unusable) {
            read.notes.push_back("line " + std::to_string(line.number) + " of " +
                                 paths_.enginesFile.string() +
                                 " names no engine host and is not used: " +
                                 text::toUtf8(text::fromUtf8(line.text)));
            numbers += (numbers.empty() ? "" : ",") + std::to_string(line.number);
        }
        read.statusNotes.push_back(text::gbk("engines.txt 第 " + numbers + " 行无法使用"));
    }
    return read;
}

bool Settings::setDelay(std::string_view text) {
    // The delay follows `text` whatever the write gives; the result only reports whether the file
    // was written.
    const bool written = table::writeFileAtomically(paths_.delayFile, text);
    delay_ = text::textToInteger(text);
    return written;
}

EnginesFile parseEngineHosts(std::string_view fileText) {
    EnginesFile file;
    // Blank and comment lines are counted too, so `number` is the line as an editor shows it.
    for (int number = 1; !fileText.empty(); ++number) {
        const auto end = fileText.find('\n');
        const std::string_view whole = trim(fileText.substr(0, end));
        // A last line without a newline is still read; a final newline ends the loop with no extra
        // empty line.
        fileText = end == std::string_view::npos ? std::string_view() : fileText.substr(end + 1);
        // The comment is cut before splitting at '=', so "google=host # note" works; `whole` keeps
        // the comment for the note.
        const std::string_view line = trim(whole.substr(0, whole.find('#')));
        if (line.empty()) continue;
        const auto eq = line.find('=');
        const std::string_view name = trim(line.substr(0, eq));
        const std::string_view host = eq == std::string_view::npos
                                          ? std::string_view()
                                          : engineHostOf(trim(line.substr(eq + 1)));
        // Names match exactly, case included; a later usable line for the same engine overwrites
        // the slot, so the last one counts.
        std::string* slot = nullptr;
        for (std::size_t i = 0; i < checks::EngineCodes.size(); ++i)
            if (name == checks::EngineCodes[i]) slot = &file.hosts.host(i);
        // An unknown name, a line without '=', or a host isHostAndPort refuses all land here.
        if (slot == nullptr || host.empty())
            file.unusable.push_back({number, std::string(whole)});
        else
            *slot = host;
    }
    return file;
}

std::string delayTextOf(std::string_view fileText) {
    // The length 2 is needed because the literal starts with NUL, which would otherwise end it
    // empty; "250\0xyz" gives "250".
    return std::string(fileText.substr(0, fileText.find_first_of(std::string_view("\0\x1A", 2))));
}

} // namespace lm::app
