#include "app/SettingsFolderClaim.h"

#include <string>
#include <system_error>

#include "app/Logging.h"
#include "app/OrbelStudioController.h"

namespace orbel::studio::gui {

namespace {

std::string SharedFolderLogLine(const std::string& notice, const std::filesystem::path& appData) {
    return notice + " (" + appData.string() + ")";
}

}  // namespace

SettingsFolderClaim ClaimSettingsFolder(const std::filesystem::path& appData, long processId) {
    SettingsFolderClaim claim;
    std::error_code made;
    std::filesystem::create_directories(appData, made);
    std::error_code ignored;
    if (made && !std::filesystem::exists(std::filesystem::symlink_status(appData, ignored))) {
        // No lock can be held in a folder that is not there: this one line says why, and the
        // files that fail after it (the log, the crash reports) each say their own part.
        claim.logFile = ProgramLogFile(appData, false, processId);
        claim.logLine = "The settings folder " + appData.string() + " cannot be created: " + made.message();
        return claim;
    }
    claim.lock = platform::LockInstanceFile(appData / "orbelstudio.lock");
    const platform::IInstanceLock::State state = claim.lock->Get();
    const bool shared = state == platform::IInstanceLock::State::HeldByAnother;
    claim.logFile = ProgramLogFile(appData, shared, processId);
    if (shared) {
        claim.notice = SharedSettingsFolderNotice(claim.logFile);
        claim.logLine = SharedFolderLogLine(claim.notice, appData);
    } else if (state == platform::IInstanceLock::State::Unknown) {
        claim.logLine =
            "Cannot tell whether another Orbel Studio is using this settings folder: " + claim.lock->Failure();
    }
    return claim;
}

void LogOnStandardError(SettingsFolderClaim& claim, const std::filesystem::path& appData) {
    if (claim.notice.empty()) return;
    claim.notice = SharedSettingsFolderNotice({});
    claim.logLine = SharedFolderLogLine(claim.notice, appData);
}

}  // namespace orbel::studio::gui
