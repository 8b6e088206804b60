// The colorizer panel's decisions, its background task and its drawing (Dear ImGui 1.86).
#include "sessions/ColorizerPanel.h"

#include <imgui.h>

#include "app/FileHelpers.h"
#include "app/GuiUtilities.h"
#include "app/Logging.h"
#include "platform/FileDialog.h"

namespace orbel::studio::gui {

namespace {

constexpr float kRowGap = 8.0f;

// A button that fills `buffer` from a dialog opened where the buffer points, then the field
// that edits it, then the gap.
template <typename Dialog>
void PathRow(const char* button, const char* field, char* buffer, AppState& toasts, Dialog dialog) {
    if (ImGui::Button(button)) {
        std::filesystem::path chosen;
        // The dialog starts from the field's current text. CopyDialogResult then decides from the
        // result whether that text is replaced, within kBufferSize.
        const platform::DialogResult result = dialog(std::filesystem::path(std::string(buffer)), chosen);
        CopyDialogResult(result, chosen, buffer, ColorizerPanel::kBufferSize, &toasts);
    }
    // -FLT_MIN stretches the field to the window's right edge.
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText(field, buffer, ColorizerPanel::kBufferSize);
    ImGui::Dummy(ImVec2(0.0f, kRowGap));
}

}  // namespace

std::string ColorizationProgressText(size_t done, size_t total) {
    return "Colorizing " + std::to_string(done) + "/" + std::to_string(total);
}

void ReportColorizationProgress(AppState& appState, size_t done, size_t total) {
    // A total of 0 leaves the earlier progress as it was and avoids a division by zero.
    if (total == 0) return;
    // For example, 3 of 12 done gives 0.25 and "Colorizing 3/12".
    appState.progressFraction = static_cast<float>(done) / static_cast<float>(total);
    appState.SetProgressText(ColorizationProgressText(done, total));
}

std::string ColorizationEndText(ColorizeOutcome outcome, const ColorizeSummary& summary) {
    if (outcome == ColorizeOutcome::Failed) {
        // An empty failure reason gives the text without a dangling colon.
        return summary.failure.empty() ? "Colorization failed" : "Colorization failed: " + summary.failure;
    }
    std::string text = "Colorization completed: " + DescribeColorization(summary);
    // A run that completed but coloured few points still counts as completed; only the alignment
    // doubt is appended to its text.
    if (FewPointsColoured(summary)) text += std::string("; ") + kAlignmentDoubt;
    return text;
}

int ColorizationEndLevel(ColorizeOutcome outcome, const ColorizeSummary& summary) {
    // The toast level is 3 for a failure, 2 for a completed run with few points coloured, and 1
    // otherwise.
    if (outcome == ColorizeOutcome::Failed) return 3;
    return FewPointsColoured(summary) ? 2 : 1;
}

void RunColorizationTask(ColorizerSDK& colorizer, const ColorizationInputs& inputs,
                         const std::shared_ptr<AppState>& appState) {
    try {
        const ColorizeOutcome outcome = colorizer.Colorize(
            inputs.pointCloudFolder, inputs.imageFolder, inputs.qextFile, inputs.syncFile, inputs.outputFolder,
            [appState](size_t done, size_t total) { ReportColorizationProgress(*appState, done, total); });
        // A run the user stopped ends without an end toast, because PressButton already showed the
        // stop notice.
        if (colorizer.IsStopRequested()) return;
        appState->SetToast(ColorizationEndText(outcome, colorizer.Summary()),
                           ColorizationEndLevel(outcome, colorizer.Summary()));
    } catch (const std::exception& e) {
        Log(std::string("[Colorizer] ") + e.what(), 4);
        appState->SetToast("Colorization failed", 3);
    }
}

ColorizerPanel::~ColorizerPanel() {
    // The task waits in task_'s destructor; it stops before its next image, cloud or pair.
    if (colorizer_) colorizer_->RequestStop();
}

ColorizationInputs ColorizerPanel::Inputs() const {
    auto path = [this](Field field) { return std::filesystem::path(std::string(buffers_[field].data())); };
    return {path(kPointCloudFolder), path(kImageFolder), path(kQextFile), path(kSyncFile), path(kOutputFolder)};
}

bool ColorizerPanel::ButtonEnabled(const AppState& appState) const {
    // While running, the button means stop, so it stays usable whatever the fields or the slot
    // hold.
    if (Running()) return true;
    if (task_.SlotTakenByOther(appState)) return false;
    // The optional sync file is not checked. The other four fields must be non-empty, whether or
    // not their paths exist.
    for (Field field : {kPointCloudFolder, kImageFolder, kQextFile, kOutputFolder}) {
        if (buffers_[field][0] == '\0') return false;
    }
    return true;
}

const char* ColorizerPanel::ButtonLabel() const { return Running() ? "Stop colorization" : "Start colorization"; }

void ColorizerPanel::PressButton(const std::shared_ptr<AppState>& appState) {
    // This is the same test as the drawn button's, so any caller obeys the same rules.
    if (!ButtonEnabled(*appState)) return;
    if (Running()) {
        colorizer_->RequestStop();
        appState->SetToast("Colorization stop requested", 0);
        return;
    }
    // The inputs are copied now, so editing the fields during a run does not change what the task
    // uses.
    ColorizationInputs inputs = Inputs();
    try {
        // A relative output folder goes under the home folder, decided once, here.
        inputs.outputFolder = ResolveOutputFolder(inputs.outputFolder);
    } catch (const std::exception& e) {
        Log(std::string("[Colorizer] ") + e.what(), 4);
        appState->SetToast("Colorization failed", 3);
        return;
    }
    // A fresh colorizer is made for each run, from make_ when one is set, so an earlier run's stop
    // request and summary do not carry over.
    colorizer_ = make_ ? make_() : std::make_shared<ColorizerSDK>();
    // The task holds its own shared copies of the colorizer and the app state, so both stay alive
    // while it runs.
    task_.Launch(*appState, [colorizer = colorizer_, inputs = std::move(inputs), state = appState] {
        RunColorizationTask(*colorizer, inputs, state);
    });
}

void ColorizerPanel::DrawColorizerPanel(const std::shared_ptr<AppState>& appState) {
    const bool running = Running();

    // The fields and their buttons are greyed out for the whole run.
    ImGui::BeginDisabled(running);
    const auto pickFolder = [](const std::filesystem::path& current, std::filesystem::path& chosen) {
        return platform::FileDialogs().PickFolder(current, chosen);
    };
    PathRow("Select point cloud folder", "##pointCloudFolder", Buffer(kPointCloudFolder), *appState, pickFolder);
    PathRow("Select image folder", "##imageFolder", Buffer(kImageFolder), *appState, pickFolder);
    PathRow("Select QEXT file", "##qextFile", Buffer(kQextFile), *appState,
            [](const std::filesystem::path& current, std::filesystem::path& chosen) {
                return platform::FileDialogs().OpenFile({{"QEXT", "qext"}}, current, chosen);
            });
    PathRow("Select output folder", "##outputFolder", Buffer(kOutputFolder), *appState, pickFolder);
    PathRow("Select sync file (optional)", "##syncFile", Buffer(kSyncFile), *appState,
            [](const std::filesystem::path& current, std::filesystem::path& chosen) {
                return platform::FileDialogs().OpenFile({}, current, chosen);
            });
    ImGui::Separator();
    ImGui::EndDisabled();

    // This sits outside the disabled block above, so the stop button stays clickable during a run.
    ImGui::BeginDisabled(!ButtonEnabled(*appState));
    if (ImGui::Button(ButtonLabel())) PressButton(appState);
    ImGui::EndDisabled();
}

}  // namespace orbel::studio::gui
