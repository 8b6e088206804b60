/*
 * Builds the program's settings, context, panels and plugin registry, takes what publishers send
 * and applies it on the GUI thread, and writes the settings file only when its serialised form
 * differs from what the file holds. Initialize loads the settings before anything that reads them
 * is made, so the autosave baseline and the panels start from the loaded values. Consume only
 * queues or flips frameSeen_, while Update pops at most one image and one action per frame. Every
 * write goes through WriteSettings, which tells SettingsAutosave how it went and shows a toast
 * only when Failed asks for one.
 */
#include "app/OrbelStudioController.h"

#include <optional>
#include <string>
#include <utility>

#include "app/ConfigHandler.h"
#include "app/FileHelpers.h"
#include "app/Logging.h"

namespace orbel::studio::gui {
namespace {

// Toast levels as SetToast takes them: loading and start notices use the warning level, failed
// saves the failure level.
constexpr int32_t kToastWarning = 2;
constexpr int32_t kToastFailure = 3;
constexpr const char* kSaveFailedText = "Settings could not be saved: ";

}  // namespace

// Delegates with an empty ping monitor factory, as the header's default argument gives.
OrbelStudioController::OrbelStudioController() : OrbelStudioController(AppDataPath() / "settings.bin") {}

OrbelStudioController::OrbelStudioController(std::filesystem::path settingsFile,
                                             SensorPanel::PingMonitorFactory pingMonitors)
    : settingsFile_(std::move(settingsFile)) {
    Initialize(std::move(pingMonitors));
}

OrbelStudioController::~OrbelStudioController() {
    ObjectDispatcher& dispatcher = *context_->dispatcher;
    dispatcher.Unsubscribe<FrameData>(this);
    dispatcher.Unsubscribe<CameraData>(this);
    dispatcher.Unsubscribe<AppAction>(this);
    // The panels go first (the sensor panel waits for its tasks and stops the stream) while
    // the rest of the controller still exists.
    panels_.reset();
}

void OrbelStudioController::Initialize(SensorPanel::PingMonitorFactory pingMonitors) {
    sensorConfig_ = std::make_shared<SensorConfig>();
    context_ = std::make_shared<AppContext>();
    std::string unreadable;
    // Load fills sensorConfig_ in place; when it returns null, the context keeps the ViewerConfig
    // it was made with.
    if (std::shared_ptr<ViewerConfig> loaded = ConfigHandler::Load(settingsFile_, sensorConfig_, &unreadable)) {
        context_->appState->viewerConfig = std::move(loaded);
    }
    if (!unreadable.empty()) {
        // Shown once the main loop draws: the toast waits in AppState until then.
        context_->appState->SetToast(unreadable, kToastWarning);
    }
    // What was loaded counts as written: an unchanged program never rewrites the file.
    autosave_ = SettingsAutosave(ConfigHandler::Serialize(context_->appState->viewerConfig, sensorConfig_).value_or(""));
    // Made after the load so the panels share the loaded sensor and viewer settings.
    panels_ = std::make_shared<AppPanels>(sensorConfig_, context_, std::move(pingMonitors));
    plugins_ = std::make_shared<plugins::PluginRegistry>(context_->dispatcher, context_->taskManager,
                                                         context_->appState);
    plugins_->StartAll();

    panels_->Subscribe();
    ObjectDispatcher& dispatcher = *context_->dispatcher;
    dispatcher.Subscribe<FrameData>(this);
    dispatcher.Subscribe<CameraData>(this);
    dispatcher.Subscribe<AppAction>(this);
    panels_->Connect();
}

void OrbelStudioController::Consume(std::shared_ptr<AppAction> action) {
    if (action->Is(AppActionType::ClearViews)) {
        // Reset here, on the publisher's thread, rather than in Apply, so the first frame after a
        // ClearViews is logged even while the action still waits in the queue.
        frameSeen_ = false;
    }
    actions_.Push(std::move(action));
}

void OrbelStudioController::Consume(std::shared_ptr<FrameData> frame) {
    // exchange returns the old value, so only one frame per reset logs, even when frames come from
    // several threads.
    if (!frameSeen_.exchange(true)) {
        // A frame of lines tells its shape; one without (a PLY file's points) its point count.
        const std::string shape = frame->width > 0 && frame->height > 0
                                      ? std::to_string(frame->height) + " lines of " + std::to_string(frame->width) +
                                            " points"
                                      : std::to_string(frame->xyz.size() / 3) + " points";
        Log("Frames arriving: frame " + std::to_string(frame->frameNumber) + ", " + shape, 2);
    }
}

void OrbelStudioController::Consume(std::shared_ptr<CameraData> image) {
    // The oldest goes only once more than the cap wait, so up to one more than the cap is kept.
    images_.PushBounded(std::move(image), kCameraQueueCap + 1);
}

void OrbelStudioController::Update(double frameMilliseconds) {
    plugins_->UpdateAll(static_cast<float>(frameMilliseconds));
    // The image itself is dropped here; its arrival only turns the camera view on.
    if (images_.TryPop()) {
        context_->appState->viewerConfig->show_camera = true;
    }
    // One action per frame: a burst of five is applied over five frames, and QueuedActions shows
    // the backlog.
    if (std::optional<std::shared_ptr<AppAction>> action = actions_.TryPop()) {
        Apply(**action);
    }
}

void OrbelStudioController::Apply(const AppAction& action) {
    AppState& state = *context_->appState;
    switch (static_cast<AppActionType>(action.type)) {
        case AppActionType::ProgressUpdate:
            // A payload of another kind than the type expects is ignored.
            if (action.payload.index() == payload_index::kProgress) {
                const auto& progress = std::get<ProgressPayload>(action.payload);
                state.progressFraction = progress.fraction;
                state.SetProgressText(progress.text);
                state.progressVisible = true;
            }
            break;
        case AppActionType::Notification:
            if (action.payload.index() == payload_index::kNotification) {
                const auto& notice = std::get<NotificationPayload>(action.payload);
                state.SetToast(notice.text, notice.level);
            }
            break;
        case AppActionType::ClearViews:
            // A later image turns the view on again through Update.
            state.viewerConfig->show_camera = false;
            break;
        case AppActionType::SetCameraViewVisible:
            if (action.payload.index() == payload_index::kFlag) {
                state.viewerConfig->show_camera = std::get<bool>(action.payload);
            }
            break;
        case AppActionType::ReplayPlay:
        case AppActionType::ReplayPause:
        case AppActionType::ReplayReset:
        case AppActionType::ReplaySeek:
            panels_->RelayReplay(action);
            break;
        default:
            break;
    }
}

void OrbelStudioController::ReleaseGraphics() { panels_->ReleaseGraphics(); }

void OrbelStudioController::Shutdown() {
    // Saved before streaming stops and plugins shut down.
    if (!SaveSettings()) {
        Log("Failed to save viewer configuration", 4);
    }
    panels_->sensorPanel.StopStreaming();
    plugins_->ShutdownAll();
}

bool OrbelStudioController::SaveSettings() {
    const std::optional<std::string> current =
        ConfigHandler::Serialize(context_->appState->viewerConfig, sensorConfig_);
    // When serialisation fails, the file is written anyway, since nothing shows it already holds
    // the settings.
    if (current && !autosave_.Unsaved(*current)) {
        return true;
    }
    return WriteSettings(current);
}

void OrbelStudioController::SaveSettingsWhenSettled(double nowSeconds) {
    const std::optional<std::string> current =
        ConfigHandler::Serialize(context_->appState->viewerConfig, sensorConfig_);
    // Nothing is written until SettingsAutosave finds the serialised settings changed and then
    // unchanged long enough.
    if (!current || !autosave_.Due(*current, nowSeconds)) {
        return;
    }
    if (!WriteSettings(current)) {
        Log("Failed to save viewer configuration", 4);
    }
}

bool OrbelStudioController::WriteSettings(const std::optional<std::string>& current) {
    std::string failure;
    if (ConfigHandler::Save(context_->appState->viewerConfig, sensorConfig_, settingsFile_, &failure)) {
        // Without a serialised form there is nothing to record as written.
        if (current) autosave_.Written(*current);
        return true;
    }
    // Failed decides whether this failure is toasted; a failure after another one stays silent.
    if (autosave_.Failed(current.value_or(""))) {
        context_->appState->SetToast(kSaveFailedText + failure, kToastFailure);
    }
    return false;
}

void OrbelStudioController::AddStartNotice(const std::string& text) {
    AppState& state = *context_->appState;
    const std::optional<ToastMessage> pending = state.PendingToast();
    // A pending toast is kept by adding the notice on a new line, and the whole text takes the
    // warning level.
    state.SetToast(pending ? pending->text + "\n" + text : text, kToastWarning);
}

std::string SharedSettingsFolderNotice(const std::filesystem::path& ownLogFile) {
    // Only the log file's name is shown, without its folders; an empty path names standard error.
    return "Another Orbel Studio is using this settings folder; this one logs to " +
           (ownLogFile.empty() ? std::string("standard error") : ownLogFile.filename().string());
}

}  // namespace orbel::studio::gui
