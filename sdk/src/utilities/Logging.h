// orbel::utilities::Logging: the SDK's one process-wide logger, on a named spdlog
// logger of its own (never spdlog's default logger, which belongs to the program).
//
// Output is chosen once: console (colours only on a terminal) or rolling files
// "vr_<stamp>_<process id>.log" of 1,000,000 bytes, 25 in the folder across runs and
// processes (each new file removes the oldest of other sets beyond that). Any thread may log; records are
// serialised by spdlog. The callback is called on the logging thread after the
// record is written, outside spdlog's locks, and may be replaced while other
// threads log. It is never re-entered on its own thread: what it logs itself (a
// setter it calls writes a record) goes to the output only. Logging never throws.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include <orbel/sdk/Logging.h>

#include "utilities/FunctionName.h"

namespace spdlog {
class logger;
namespace sinks {
template <typename Mutex>
class dist_sink;
}
}  // namespace spdlog

namespace orbel::utilities {

class Logging {
public:
    using Severity = orbel::sdk::Severity;

    // Creates the instance with console output on first use.
    static Logging& Instance();
    // Creates the instance on first use with file output in folder, or console output
    // for an empty one. Once the output is chosen, a request for another is ignored and
    // said once at WARNING. File-system failures leave nothing created and are thrown
    // (std::filesystem::filesystem_error, or the file sink's own std::exception).
    static void ChooseOutput(const std::wstring& folder);

    bool Init(const std::wstring& folder, const Severity& severity);
    bool InitConsole(const Severity& severity);

    // function may be a qualified name or a compiler's decorated signature.
    void Log(const Severity& severity, const std::wstring& message, const std::wstring& detail, const char* file,
             const size_t& line, const char* function) noexcept;
    void Log(const Severity& severity, const std::wstring& message, const char* file, const size_t& line,
             const char* function) noexcept;

    // Whether a record of this severity would reach the output or the callback.
    bool IsEnabled(const Severity& severity) const noexcept;

    // A value beyond DEBUG is taken as DEBUG, and said at WARNING.
    void SetSeverity(const Severity& severity);
    Severity GetSeverity() const noexcept;
    void SetLogCallBack(const orbel::sdk::LogCallback& callback);

    static std::wstring SeverityName(const Severity& severity);

    Logging(const Logging&) = delete;
    Logging& operator=(const Logging&) = delete;

private:
    Logging();
    ~Logging() = default;

    // Makes and publishes the instance, console output for an empty folder; called with the
    // creation mutex held and no instance yet. Throws what the output's set-up throws.
    static Logging* Create(const std::wstring& folder);
    void EnsureInitialised() noexcept;
    void WriteBanner();
    void WarnOutputAlreadyChosen(const std::wstring& requested);

    std::shared_ptr<const orbel::sdk::LogCallback> callback_;
    std::mutex callbackMutex_;
    std::atomic<bool> initialised_{false};
    std::mutex initMutex_;
    std::wstring folder_;  // guarded by initMutex_
    std::atomic<bool> outputRequestRefused_{false};
    std::atomic<uint32_t> minimalSeverity_{static_cast<uint32_t>(Severity::INFO)};
    std::shared_ptr<spdlog::sinks::dist_sink<std::mutex>> outputs_;
    std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace orbel::utilities

// The SDK's logging calls. The message expression is evaluated only when the
// record can reach an output or the callback.
#define ORBEL_LOG(severity, message)                                                                           \
    do {                                                                                                       \
        auto& orbelLogging_ = ::orbel::utilities::Logging::Instance();                                         \
        if (orbelLogging_.IsEnabled(severity)) orbelLogging_.Log(severity, message, __FILE__, __LINE__, ORBEL_FUNCTION); \
    } while (0)

#define ORBEL_LOG_DETAIL(severity, message, detail)                                                            \
    do {                                                                                                       \
        auto& orbelLogging_ = ::orbel::utilities::Logging::Instance();                                         \
        if (orbelLogging_.IsEnabled(severity))                                                                 \
            orbelLogging_.Log(severity, message, detail, __FILE__, __LINE__, ORBEL_FUNCTION);                  \
    } while (0)

#define ORBEL_LOG_ERROR(message) ORBEL_LOG(::orbel::sdk::Severity::ERROR, message)
#define ORBEL_LOG_WARNING(message) ORBEL_LOG(::orbel::sdk::Severity::WARNING, message)
#define ORBEL_LOG_INFO(message) ORBEL_LOG(::orbel::sdk::Severity::INFO, message)
#define ORBEL_LOG_DEBUG(message) ORBEL_LOG(::orbel::sdk::Severity::DEBUG, message)
