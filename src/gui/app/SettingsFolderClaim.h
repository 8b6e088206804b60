// What a start makes of its settings folder and the instance lock there: where the run logs
// and what it tells. Only a lock that another process holds means another Orbel Studio; a lock file
// that cannot be opened or locked (a folder of that name, a folder that takes no files) tells
// nothing about other programs, so such a run keeps the shared log, shows no notice and says
// in the log why it cannot tell.
//
// Contract: made at the start on the main thread and kept for the whole run (it holds the lock).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/InstanceLock.h"

namespace orbel::studio::gui {

struct SettingsFolderClaim {
    std::unique_ptr<platform::IInstanceLock> lock;
    std::filesystem::path logFile;
    std::string notice;   // for the user at the start; empty when there is nothing to tell
    std::string logLine;  // a warning for the log; empty when there is nothing to tell
};

// Makes `appData` when it is missing and takes the lock on "orbelstudio.lock" in it;
// `processId` names a log of its own. A folder that cannot be made holds no lock (`lock` is
// null) and says why in `logLine`; the run goes on with the folder's usual log file, which
// then cannot be opened either (see SetupLogging).
SettingsFolderClaim ClaimSettingsFolder(const std::filesystem::path& appData, long processId);

// After the claim's log file proved unwritable and the log went to standard error: a notice
// of another program on the folder names standard error instead of the file.
void LogOnStandardError(SettingsFolderClaim& claim, const std::filesystem::path& appData);

}  // namespace orbel::studio::gui
