// The settings of the data folder: its lock, the delay setting (mirtal.txt)
// and the engine hosts (engines.txt). The table's own start-up is
// app/table_startup.h.
#pragma once

#include "app/data_folder.h"
#include "app/paths.h"
#include "checks/engine_hosts.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lm::app {

// What the settings files could not give, as read at start-up.
struct SettingsFilesRead {
    // A delay file that cannot be read, engines.txt lines that name no
    // usable host: a line each for standard error (UTF-8).
    std::vector<std::string> notes;
    // The same for the status line, a short part each (GBK).
    std::vector<std::string> statusNotes;
};

class Settings {
  public:
    explicit Settings(Paths paths);

    // Opens the data folder before the start-up (app/startup.h): creates it when missing; an
    // owner takes the folder's lock, held as long as these settings live,
    // and tries whether saves can write there. A program that finds the
    // folder in use must change nothing and end.
    DataFolderCheck openFolder(FolderAccess access);

    // Reads the delay file and the engine hosts (engines.txt); what they
    // could not give is in the notes, and the delay is then 0 and the usual
    // engines are asked.
    SettingsFilesRead readFiles();

    // Whether openFolder() made this program the folder's owner.
    FolderAccess access() const { return access_; }
    const Paths& paths() const { return paths_; }

    // The delay file's text as read at start-up (GBK), for the delay selector.
    const std::string& delayText() const { return delayText_; }
    // Rewrites the delay file with exactly `text`; the delay follows even
    // when the file cannot be written.
    [[nodiscard]] bool setDelay(std::string_view text);
    // Milliseconds; read by workers at every pause.
    std::int32_t delay() const { return delay_.load(); }

    const checks::EngineHosts& engineHosts() const { return engineHosts_; }

  private:
    Paths paths_;
    FolderAccess access_ = FolderAccess::Owner;
    DataFolderLock lock_;
    std::string delayText_;
    std::atomic<std::int32_t> delay_{0};
    checks::EngineHosts engineHosts_;
};

// What engines.txt names: the hosts, and the lines that name none the
// program can ask.
struct EnginesFile {
    checks::EngineHosts hosts;
    struct Line {
        int number; // from 1
        std::string text;
    };
    std::vector<Line> unusable;
};

// Reads `name=host[:port]` lines for baidu, google, soso and yahoo. The host
// may be written with `http://` before it and a `/` after it, and as an IPv6
// address in brackets (`[::1]:8080`); `#` starts a comment, also after the
// host; blank lines are skipped. Every other line is unusable, and so is one
// whose address a browser would not follow (a port above 65535, an IPv6
// address the URL standard refuses, a label such as `xn--zz`): a later
// usable line for the same engine still counts.
EnginesFile parseEngineHosts(std::string_view fileText);

// The delay file's text as the delay selector shows it: up to the first NUL
// or Ctrl+Z.
std::string delayTextOf(std::string_view fileText);

} // namespace lm::app
