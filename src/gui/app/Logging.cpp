// The program's logger "orbel": its sinks (the log file, or standard error in its place),
// its place as spdlog's default logger, which Log (platform/ProgramLog) writes to. spdlog
// runs synchronously here; every sink locks itself.
// Until SetupLogging has run, the default logger is spdlog's stock console logger,
// which the program never writes to: Log and AddLogSink do nothing until then.
#include "app/Logging.h"

#include <algorithm>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace orbel::studio {
namespace {

constexpr const char* kLoggerName = platform::kProgramLoggerName;
using platform::ProgramLogger;
constexpr const char* kPattern = "[%H:%M:%S] [%^%l%$] %v";
// With no backup files the full file is emptied and written again from its start.
constexpr std::size_t kLogFileMaxBytes = 10 * 1024 * 1024;
constexpr std::size_t kLogFileBackups = 0;

}  // namespace

std::filesystem::path ProgramLogFile(const std::filesystem::path& folder, bool folderShared, long processId) {
    return folder / (folderShared ? "orbelstudio-" + std::to_string(processId) + ".log" : std::string("orbelstudio.log"));
}

std::string SetupLogging(bool withConsole, const std::filesystem::path& logFile) {
    std::vector<spdlog::sink_ptr> sinks;
    if (withConsole) {
        sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
    }
    std::string fileFailure;
    if (!logFile.empty()) {
        try {
            sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                logFile.string(), kLogFileMaxBytes, kLogFileBackups, /*rotate_on_open=*/false));
        } catch (const spdlog::spdlog_ex& e) {
            // The program runs without its file rather than not at all; the terminal that
            // started it, or the desktop session's log, gets the lines instead.
            fileFailure = e.what();
            sinks.push_back(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
        }
    }
    auto logger = std::make_shared<spdlog::logger>(kLoggerName, sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::info);
    logger->set_pattern(kPattern);
    spdlog::set_default_logger(std::move(logger));
    return fileFailure;
}

void AddLogSink(std::shared_ptr<spdlog::sinks::sink> sink) {
    std::shared_ptr<spdlog::logger> current = ProgramLogger();
    if (current == nullptr || sink == nullptr) {
        return;
    }
    // A logger's sink list may not change while another thread logs through it, so
    // the sink goes into a copy that then replaces the default logger as a whole.
    std::shared_ptr<spdlog::logger> extended = current->clone(kLoggerName);
    extended->sinks().push_back(std::move(sink));
    spdlog::set_default_logger(std::move(extended));
}

void RemoveLogSink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    std::shared_ptr<spdlog::logger> current = ProgramLogger();
    if (current == nullptr || sink == nullptr) {
        return;
    }
    std::shared_ptr<spdlog::logger> reduced = current->clone(kLoggerName);
    auto& sinks = reduced->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    spdlog::set_default_logger(std::move(reduced));
}

}  // namespace orbel::studio
