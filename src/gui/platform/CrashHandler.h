// Crash reports: after CrashHandler returns true, a fatal signal (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) writes one report into the folder handed in, the "dumps" folder of the
// application-data folder (signal, fault address, time, backtrace) and then ends the process with the signal's
// default action. Nothing is uploaded. Called once, on the main thread, right after logging
// is set up; a failure is logged and the program goes on without crash reports (a "dumps"
// folder that cannot be made or written, as in a read-only application-data folder, is a
// warning with the system's reason).
#pragma once

#include <filesystem>

namespace orbel::studio::platform {

// `folder` is the program's working folder at start-up, `dumps` the folder for the reports
// (made when missing). Returns true when reports will be written.
bool CrashHandler(const std::filesystem::path& folder, const std::filesystem::path& dumps);

}  // namespace orbel::studio::platform
