#include "utilities/Logging.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>
#include <tuple>
#include <vector>

#if defined(_WIN32)
#  include <process.h>
#else
#  include <unistd.h>
#endif

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <orbel/sdk/Exception.h>

#include "utilities/StringConversion.h"

namespace orbel::utilities {
namespace {

using orbel::sdk::Severity;

constexpr size_t kMaxFileBytes = 1'000'000;
constexpr size_t kRotatedFiles = 24;  // plus the current file: 25 in all
constexpr size_t kFolderFiles = kRotatedFiles + 1;
constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%l] [thread %t] [%!@%#] %v";

// Filled when the library is loaded, read-only afterwards, and never destroyed, like
// the logger itself: SDK threads may still log while the process exits.
const auto* const kSeverityNames = new std::map<Severity, std::wstring>{
    {Severity::ERROR, L"ERROR"},
    {Severity::WARNING, L"WARNING"},
    {Severity::INFO, L"INFO"},
    {Severity::DEBUG, L"DEBUG"},
};

bool IsKnown(Severity severity) { return static_cast<uint32_t>(severity) <= static_cast<uint32_t>(Severity::DEBUG); }

spdlog::level::level_enum ToSpdlog(Severity severity) {
    switch (severity) {
        case Severity::ERROR: return spdlog::level::err;
        case Severity::WARNING: return spdlog::level::warn;
        case Severity::INFO: return spdlog::level::info;
        default: return spdlog::level::debug;
    }
}

long ProcessId() {
#if defined(_WIN32)
    return _getpid();
#else
    return static_cast<long>(::getpid());
#endif
}

bool IsLogFile(const std::string& name) {
    return name.size() > 7 && name.rfind("vr_", 0) == 0 && name.compare(name.size() - 4, 4, ".log") == 0;
}

// Keeps the folder to kFolderFiles log files, however many runs wrote there: removes the
// oldest files of other sets (earlier runs, other processes) until this set's files and the
// rest fit. This set's own files are the rotating sink's to keep. Runs under the sink's lock
// whenever it opens a file, so it logs nothing; what cannot be removed stays.
void PruneEarlierSets(const std::filesystem::path& folder, const std::string& ownStem) noexcept {
    try {
        namespace fs = std::filesystem;
        std::error_code error;
        std::vector<std::tuple<fs::file_time_type, std::string, fs::path>> others;
        size_t total = 0;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (!IsLogFile(name) || !it->is_regular_file(error)) continue;
            ++total;
            // "<stem>.log" and "<stem>.<n>.log"; another process's "<stem>4.log" is not ours.
            if (name.rfind(ownStem + ".", 0) == 0) continue;
            others.emplace_back(it->last_write_time(error), name, it->path());
        }
        std::sort(others.begin(), others.end());
        for (const auto& [time, name, path] : others) {
            if (total <= kFolderFiles) break;
            if (fs::remove(path, error)) --total;
        }
    } catch (...) {
    }
}

// The folder as the file system takes it: on Windows the wide name itself, elsewhere its
// UTF-8 bytes through our own conversion. std::filesystem::path's own conversion of a
// wide name goes through the "C" locale there and refuses every name that is not ASCII.
std::filesystem::path FolderPath(const std::wstring& folder) {
#if defined(_WIN32)
    return std::filesystem::path(folder);
#else
    return std::filesystem::path(ConvertToString(folder, Encoding::UTF8));
#endif
}

std::string LocalStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

// Created under a plain mutex rather than std::call_once: a creation that throws (an
// unusable log folder) must leave the next call free to try again, and an exception
// through call_once leaves its flag taken on some implementations (ThreadSanitizer's).
std::mutex gCreationMutex;
std::atomic<Logging*> gInstance{nullptr};

// Set while this thread runs the caller's callback: a setter called from it writes a
// record, which would call the callback again, and again.
thread_local bool tInCallback = false;

class CallbackScope {
public:
    CallbackScope() { tInCallback = true; }
    ~CallbackScope() { tInCallback = false; }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
};

}  // namespace

Logging::Logging()
    : outputs_(std::make_shared<spdlog::sinks::dist_sink<std::mutex>>()),
      logger_(std::make_shared<spdlog::logger>("orbel_sdk", outputs_)) {
    logger_->set_level(spdlog::level::debug);
    // The instance is never destroyed, so nothing flushes at exit: INFO and worse go out at once.
    logger_->flush_on(spdlog::level::info);
}

Logging* Logging::Create(const std::wstring& folder) {
    auto* made = new Logging();
    try {
        if (folder.empty()) {
            made->InitConsole(Severity::INFO);
        } else {
            made->Init(folder, Severity::INFO);
        }
    } catch (...) {
        // A file-system error leaves the creation undone; the next call tries again.
        delete made;
        throw;
    }
    gInstance.store(made, std::memory_order_release);
    return made;
}

Logging& Logging::Instance() {
    if (Logging* existing = gInstance.load(std::memory_order_acquire)) return *existing;
    std::lock_guard lock(gCreationMutex);
    if (Logging* existing = gInstance.load(std::memory_order_relaxed)) return *existing;
    return *Create(L"");
}

void Logging::ChooseOutput(const std::wstring& folder) {
    Logging* existing = nullptr;
    {
        std::lock_guard lock(gCreationMutex);
        existing = gInstance.load(std::memory_order_relaxed);
        if (existing == nullptr) {
            Create(folder);
            return;
        }
    }
    existing->WarnOutputAlreadyChosen(folder);
}

void Logging::WarnOutputAlreadyChosen(const std::wstring& requested) {
    std::wstring current;
    {
        std::lock_guard lock(initMutex_);
        current = folder_;
    }
    if (requested == current || outputRequestRefused_.exchange(true)) return;
    Log(Severity::WARNING,
        L"SetLogOutputFolder came after another SDK call and is ignored: the log output stays " +
            (current.empty() ? std::wstring(L"the console") : L"the folder \"" + current + L"\""),
        __FILE__, __LINE__, ORBEL_FUNCTION);
}

bool Logging::InitConsole(const Severity& severity) {
    {
        std::lock_guard lock(initMutex_);
        const bool already = initialised_.load();
        auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
        console->set_pattern(kPattern);
        outputs_->add_sink(console);
        if (already) {
            logger_->log(spdlog::level::err,
                         "Logger already initialized. Cannot remove previous log locations. Console will be added as "
                         "additional log location");
        } else {
            logger_->set_level(spdlog::level::debug);
        }
    }
    SetSeverity(severity);
    initialised_ = true;
    WriteBanner();
    return true;
}

bool Logging::Init(const std::wstring& folder, const Severity& severity) {
    if (initialised_) {
        Log(Severity::ERROR, L"Logger already initialized. Cannot change output location.", __FILE__, __LINE__,
            ORBEL_FUNCTION);
        return false;
    }
    const std::filesystem::path directory = FolderPath(folder);
    if (!std::filesystem::exists(directory)) std::filesystem::create_directories(directory);
    if (std::filesystem::exists(directory) && !std::filesystem::is_directory(directory)) {
        throw std::filesystem::filesystem_error("log folder", directory,
                                                std::make_error_code(std::errc::not_a_directory));
    }
    if (!std::filesystem::exists(directory)) {
        Log(Severity::ERROR,
            L"Error creating log directory \"" + folder + L"\". Check file permissions in the root directory.",
            __FILE__, __LINE__, ORBEL_FUNCTION);
        return false;
    }
    {
        std::lock_guard lock(initMutex_);
        if (initialised_) return false;
        // The process id keeps two processes started in the same second apart.
        const std::string stem = "vr_" + LocalStamp() + "_" + std::to_string(ProcessId());
        const auto file = directory / (stem + ".log");
        spdlog::file_event_handlers events;
        events.after_open = [directory, stem](const spdlog::filename_t&, std::FILE*) {
            PruneEarlierSets(directory, stem);
        };
#if defined(SPDLOG_WCHAR_FILENAMES)
        auto rolling = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.wstring(), kMaxFileBytes,
                                                                              kRotatedFiles, false, events);
#else
        auto rolling = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), kMaxFileBytes,
                                                                              kRotatedFiles, false, events);
#endif
        rolling->set_pattern(kPattern);
        outputs_->add_sink(rolling);
        logger_->set_level(spdlog::level::info);
        folder_ = folder;
    }
    SetSeverity(severity);
    initialised_ = true;
    WriteBanner();
    return true;
}

void Logging::WriteBanner() {
    Log(Severity::INFO, L"Velmorant C++ SDK - " + ConvertToWString(orbel::sdk::GetVersion()), "", 0, "");
}

void Logging::EnsureInitialised() noexcept {
    if (initialised_) return;
    try {
        bool needed = false;
        {
            std::lock_guard lock(initMutex_);
            needed = !initialised_;
        }
        if (needed) InitConsole(Severity::INFO);
    } catch (...) {
    }
}

bool Logging::IsEnabled(const Severity& severity) const noexcept {
    if (static_cast<uint32_t>(severity) <= minimalSeverity_.load(std::memory_order_relaxed)) return true;
    return IsKnown(severity) && logger_->should_log(ToSpdlog(severity));
}

void Logging::Log(const Severity& severity, const std::wstring& message, const std::wstring& detail, const char* file,
                  const size_t& line, const char* function) noexcept {
    EnsureInitialised();
    if (IsKnown(severity) && logger_->should_log(ToSpdlog(severity))) {
        try {
            std::string text = ConvertToStringLossy(message);
            if (!detail.empty()) {
                text += " | Detailed information: ";
                text += ConvertToStringLossy(detail);
            }
            const std::string name = QualifiedFunctionName(function ? function : "");
            spdlog::source_loc where{(file && *file) ? file : nullptr, static_cast<int>(line),
                                     name.empty() ? nullptr : name.c_str()};
            logger_->log(where, ToSpdlog(severity), text);
        } catch (...) {
        }
    }
    if (tInCallback || static_cast<uint32_t>(severity) > minimalSeverity_.load()) return;
    std::shared_ptr<const orbel::sdk::LogCallback> callback;
    {
        std::lock_guard lock(callbackMutex_);
        callback = callback_;
    }
    if (!callback) return;
    try {
        const CallbackScope scope;
        (*callback)(severity, message);
    } catch (...) {
        // A throwing callback must not take the logging thread down with it.
    }
}

void Logging::Log(const Severity& severity, const std::wstring& message, const char* file, const size_t& line,
                  const char* function) noexcept {
    Log(severity, message, std::wstring(), file, line, function);
}

void Logging::SetSeverity(const Severity& severity) {
    // Beyond DEBUG means "less severe still": everything, as DEBUG keeps it.
    const Severity kept = IsKnown(severity) ? severity : Severity::DEBUG;
    minimalSeverity_ = static_cast<uint32_t>(kept);
    logger_->set_level(ToSpdlog(kept));
    if (!initialised_) return;
    if (kept != severity) {
        Log(Severity::WARNING,
            L"Minimal log severity " + std::to_wstring(static_cast<uint32_t>(severity)) +
                L" is not ERROR (0), WARNING (1), INFO (2) or DEBUG (3): DEBUG is used",
            __FILE__, __LINE__, ORBEL_FUNCTION);
    }
    Log(Severity::INFO, L"Minimal log severity set to: " + SeverityName(kept), __FILE__, __LINE__, ORBEL_FUNCTION);
}

Logging::Severity Logging::GetSeverity() const noexcept { return static_cast<Severity>(minimalSeverity_.load()); }

void Logging::SetLogCallBack(const orbel::sdk::LogCallback& callback) {
    EnsureInitialised();
    Log(Severity::INFO, callback ? L"Log callback function registered" : L"Log callback function removed", __FILE__,
        __LINE__, ORBEL_FUNCTION);
    auto stored = callback ? std::make_shared<const orbel::sdk::LogCallback>(callback) : nullptr;
    std::lock_guard lock(callbackMutex_);
    callback_ = std::move(stored);
}

std::wstring Logging::SeverityName(const Severity& severity) {
    const auto it = kSeverityNames->find(severity);
    return it == kSeverityNames->end() ? std::wstring() : it->second;
}

}  // namespace orbel::utilities

namespace orbel::sdk {

using orbel::utilities::Logging;

void SetLogOutputFolder(const std::wstring& folder) {
    const auto refuse = [&folder](const std::string& reason) {
        // Shown whole: a NUL would end the message where it stands.
        std::string shown;
        for (const char c : orbel::utilities::ConvertToStringLossy(folder)) {
            if (c == '\0')
                shown += "\\0";
            else
                shown += c;
        }
        return Exception("Cannot log to the folder \"" + shown + "\": " + reason, SensorError::UNKNOWN_ERROR);
    };
    // Nothing is made for a name no file system holds: the system would take it cut short.
    if (folder.find(L'\0') != std::wstring::npos) throw refuse("the name holds a NUL character");
    try {
        orbel::utilities::ConvertToString(folder, orbel::utilities::Encoding::UTF8);
    } catch (const Exception&) {
        throw refuse("the name holds a character that has no UTF-8 form");
    }
    try {
        Logging::ChooseOutput(folder);
    } catch (const Exception&) {
        throw;
    } catch (const std::filesystem::filesystem_error& e) {
        throw refuse(e.code().message());
    } catch (const std::exception& e) {
        // The file sink's own error, which names the file and the system's reason.
        throw refuse(e.what());
    }
}

void SetLogSeverity(const Severity& severity) { Logging::Instance().SetSeverity(severity); }

Severity GetLogSeverity() { return Logging::Instance().GetSeverity(); }

void SetLogCallBack(const LogCallback& callback) { Logging::Instance().SetLogCallBack(callback); }

std::wstring GetLogTypeString(const Severity& severity) { return Logging::SeverityName(severity); }

void Log(Severity severity, std::wstring message, const char* file, const size_t& line, const char* function) {
    Logging::Instance().Log(severity, message, file, line, function);
}

}  // namespace orbel::sdk
