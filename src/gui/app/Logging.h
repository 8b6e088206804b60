// The program's log: one spdlog logger named "orbel", also spdlog's default
// logger, writing to "orbelstudio.log" (or a file of its own, see ProgramLogFile)
// and to the GUI log sink. Log may be called from any thread; warnings and worse
// are flushed before it returns.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/sinks/sink.h>

#include "platform/ProgramLog.h"

namespace orbel::studio {

// Where a run logs in the application-data folder: "orbelstudio.log", or, while another
// Orbel Studio holds the folder (`folderShared`), "orbelstudio-<processId>.log" of its own,
// so that the lines of the two are never mixed in one file.
std::filesystem::path ProgramLogFile(const std::filesystem::path& folder, bool folderShared, long processId);

// Builds the sinks (console when asked, rotating file when the path is not empty),
// creates the logger "orbel" on them and makes it the default logger. A log file that cannot
// be opened (a read-only or missing folder) stops nothing: standard error takes its place,
// and the reason is returned for the caller to tell ("Failed opening file <path> for
// writing: <the system's reason>"); empty when the file, or no file, was asked for and given.
std::string SetupLogging(bool withConsole, const std::filesystem::path& logFile);

// Appends a sink to the default logger when both exist; otherwise drops it.
void AddLogSink(std::shared_ptr<spdlog::sinks::sink> sink);
// Takes a sink off the default logger the same way; lines logged after it no longer reach it.
void RemoveLogSink(const std::shared_ptr<spdlog::sinks::sink>& sink);

// Log, its levels (log_level) and FlushLog live with the platform layer, which logs too.
using platform::FlushLog;
using platform::Log;
namespace log_level = platform::log_level;

}  // namespace orbel::studio
