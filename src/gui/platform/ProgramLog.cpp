/*
 * Sends lines to spdlog's default logger only while it bears the program's name. Log and FlushLog
 * look it up afresh through ProgramLogger on each call, so anything logged before the program's
 * logger is set goes nowhere.
 */
#include "platform/ProgramLog.h"

#include <iterator>

#include <spdlog/spdlog.h>

namespace orbel::studio::platform {

std::shared_ptr<spdlog::logger> ProgramLogger() {
    std::shared_ptr<spdlog::logger> logger = spdlog::default_logger();
    if (logger == nullptr || logger->name() != kProgramLoggerName) {
        return nullptr;
    }
    return logger;
}

void Log(const std::string& message, int level) {
    static constexpr spdlog::level::level_enum kLevels[] = {
        spdlog::level::trace, spdlog::level::debug, spdlog::level::info,
        spdlog::level::warn,  spdlog::level::err,   spdlog::level::critical,
    };
    if (level < 0 || level >= static_cast<int>(std::size(kLevels))) {
        return;
    }
    const std::shared_ptr<spdlog::logger> logger = ProgramLogger();
    if (logger == nullptr) {
        return;
    }
    logger->log(kLevels[level], message);
    // Level 3 and up, such as kError (4), reaches the sinks' files before Log returns.
    if (level >= log_level::kWarning) {
        logger->flush();
    }
}

void FlushLog() {
    if (const std::shared_ptr<spdlog::logger> logger = ProgramLogger()) {
        logger->flush();
    }
}

}  // namespace orbel::studio::platform
