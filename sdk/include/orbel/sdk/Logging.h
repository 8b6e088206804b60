// The SDK's log: severities and the exported functions that configure it.
// Whichever SDK call comes first fixes the output for the life of the process:
// only SetLogOutputFolder with a non-empty folder, called before anything else,
// gives rolling files; otherwise records go to the console.
//
// SetLogOutputFolder: the folder is made when missing; any name the file system holds
// works, whatever its characters and the locale (UTF-8 on Linux). A name holding a NUL
// character, or a folder that cannot be made or written, throws orbel::sdk::Exception
// UNKNOWN_ERROR naming it (with the system's reason), makes nothing and leaves the choice
// open. Each process writes its own set of files "vr_<time>_<process id>.log" of 1 MB;
// the folder keeps 25 such files in all, across runs and processes: as a new file starts,
// the oldest files of other sets are removed.
// The callback runs on the thread that logs, outside every lock of the logger,
// and may be called from several threads at once: the caller's own and the SDK's (a
// sensor's I/O, send and point-cloud threads, the camera's threads). A sensor command
// that waits for an answer, issued from it on a sensor's I/O or send thread or inside
// another command of that sensor, is refused at once (ISensor.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <orbel/sdk/Export.h>

namespace orbel::sdk {

// The enumerators share their names with common macros (windows.h defines ERROR,
// debug builds often DEBUG): those are set aside for the enumeration and restored
// after it. A caller's own code that names Severity::ERROR while such a macro is
// defined has to set it aside likewise.
#pragma push_macro("ERROR")
#pragma push_macro("WARNING")
#pragma push_macro("INFO")
#pragma push_macro("DEBUG")
#undef ERROR
#undef WARNING
#undef INFO
#undef DEBUG

// A smaller value is more severe.
enum class Severity : uint32_t {
    ERROR = 0,
    WARNING = 1,
    INFO = 2,
    DEBUG = 3,
};

#pragma pop_macro("DEBUG")
#pragma pop_macro("INFO")
#pragma pop_macro("WARNING")
#pragma pop_macro("ERROR")

using LogCallback = std::function<void(const Severity&, const std::wstring&)>;

ORBEL_SDK_API void SetLogOutputFolder(const std::wstring& folder);
ORBEL_SDK_API void SetLogSeverity(const Severity& severity);
ORBEL_SDK_API Severity GetLogSeverity();
ORBEL_SDK_API void SetLogCallBack(const LogCallback& callback);
ORBEL_SDK_API std::wstring GetLogTypeString(const Severity& severity);
ORBEL_SDK_API void Log(Severity severity, std::wstring message, const char* file, const size_t& line,
                       const char* function);

}  // namespace orbel::sdk
