// The program's log as every layer writes to it: lines for spdlog's default logger once it is
// the program's own ("orbel", made by app/Logging's SetupLogging), nothing before. It stands on
// spdlog alone, so that the platform layer logs without reaching up into the program.
// Log may be called from any thread; warnings and worse are flushed before it returns.
#pragma once

#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace orbel::studio::platform {

// The name of the program's logger.
inline constexpr const char* kProgramLoggerName = "orbel";

// The program's logger, or null while spdlog's stock default is in place. The registry hands
// out a counted copy under its own lock, so a logger replaced meanwhile stays alive for a
// caller still using it.
std::shared_ptr<spdlog::logger> ProgramLogger();

// Levels 0 to 5: trace, debug, info, warn, error, critical; any other level writes nothing.
void Log(const std::string& message, int level);

// The levels of Log by name.
namespace log_level {
inline constexpr int kTrace = 0;
inline constexpr int kDebug = 1;
inline constexpr int kInfo = 2;
inline constexpr int kWarning = 3;
inline constexpr int kError = 4;
inline constexpr int kCritical = 5;
}  // namespace log_level

// Writes what the sinks still buffer (info lines are not flushed one by one). The program
// calls it about once a second, so the log file is never far behind.
void FlushLog();

}  // namespace orbel::studio::platform
