#include "app/SettingsFolderClaim.h"

#include "app/Logging.h"
#include "app/OrbelStudioController.h"

namespace orbel::studio::gui {

SettingsFolderClaim ClaimSettingsFolder(const std::filesystem::path& appData, long processId) {
    SettingsFolderClaim claim;
    claim.lock = platform::LockInstanceFile(appData / "orbelstudio.lock");
    const platform::IInstanceLock::State state = claim.lock->Get();
    const bool shared = state == platform::IInstanceLock::State::HeldByAnother;
    claim.logFile = ProgramLogFile(appData, shared, processId);
    if (shared) {
        claim.notice = SharedSettingsFolderNotice(claim.logFile);
        claim.logLine = claim.notice + " (" + appData.string() + ")";
    } else if (state == platform::IInstanceLock::State::Unknown) {
        claim.logLine =
            "Cannot tell whether another Orbel Studio is using this settings folder: " + claim.lock->Failure();
    }
    return claim;
}

}  // namespace orbel::studio::gui
