// Where each panel is subscribed, connected and drawn. A panel that is not built yet has an
// empty region: its comment marks where its calls go.
#include "app/AppPanels.h"

#include <utility>


namespace orbel::studio::gui {

// The panels are built unsubscribed and unconnected; Subscribe and Connect do that later.
// recorderPanel and sensorPanel receive the members context and sensorConfig, not the moved-from
// parameters, so those two members must be declared before the panels that use them.
AppPanels::AppPanels(std::shared_ptr<SensorConfig> sensorConfigIn, std::shared_ptr<AppContext> contextIn,
                     SensorPanel::PingMonitorFactory pingMonitors)
    : sensorConfig(std::move(sensorConfigIn)),
      context(std::move(contextIn)),
      cameraPanel(),
      converterPanel(),
      lidar2DView(),
      logPanel(),
      recorderPanel(context, sensorConfig),
      lidarReplayPanel(0),
      cameraReplayPanel(1),
      sensorPanel(context, sensorConfig, std::move(pingMonitors)),
      view3D(),
      viewerConfig(),
      colorizerPanel() {}

// Removes exactly the eleven subscriptions Subscribe made, with the same data types, so the
// dispatcher keeps no address of a destroyed member. A subscription added there needs its match
// here, and context must still hold the dispatcher.
AppPanels::~AppPanels() {
    ObjectDispatcher& dispatcher = *context->dispatcher;
    dispatcher.Unsubscribe<FrameData>(&view3D);
    dispatcher.Unsubscribe<FrameData>(&lidar2DView);
    dispatcher.Unsubscribe<FrameData>(&viewerConfig);
    dispatcher.Unsubscribe<CameraData>(&cameraPanel);
    dispatcher.Unsubscribe<AppAction>(&view3D);
    dispatcher.Unsubscribe<AppAction>(&lidar2DView);
    dispatcher.Unsubscribe<AppAction>(&viewerConfig);
    dispatcher.Unsubscribe<AppAction>(&lidarReplayPanel);
    dispatcher.Unsubscribe<AppAction>(&cameraReplayPanel);
    dispatcher.Unsubscribe<AppAction>(&recorderPanel);
    dispatcher.Unsubscribe<AppAction>(&sensorPanel);
}

// The dispatcher is given the addresses of these members and keeps them until the destructor
// removes them.
void AppPanels::Subscribe() {
    ObjectDispatcher& dispatcher = *context->dispatcher;
    dispatcher.Subscribe<FrameData>(&view3D);
    dispatcher.Subscribe<FrameData>(&lidar2DView);
    dispatcher.Subscribe<FrameData>(&viewerConfig);
    // The camera panel takes images only; the controller decides when the camera view shows.
    dispatcher.Subscribe<CameraData>(&cameraPanel);
    dispatcher.Subscribe<AppAction>(&view3D);
    dispatcher.Subscribe<AppAction>(&lidar2DView);
    // The viewer panel keeps only ClearViews of them: a cleared session leaves nothing there.
    dispatcher.Subscribe<AppAction>(&viewerConfig);
    dispatcher.Subscribe<AppAction>(&lidarReplayPanel);
    dispatcher.Subscribe<AppAction>(&cameraReplayPanel);
    dispatcher.Subscribe<AppAction>(&recorderPanel);
    // Then the sensor panel, which only notes SensorOffline.
    dispatcher.Subscribe<AppAction>(&sensorPanel);
}

// The replay panels share the context's dispatcher, and the viewer panel gets the whole context.
void AppPanels::Connect() {
    lidarReplayPanel.SetDispatcher(context->dispatcher);
    cameraReplayPanel.SetDispatcher(context->dispatcher);
    viewerConfig.SetAppContext(context);
}

// Both replay panels get the same action.
void AppPanels::RelayReplay(const AppAction& action) {
    RelayReplayAction(action, &lidarReplayPanel, &cameraReplayPanel);
}

// Of all the panels, only the camera panel, the 3D view and the 2D view are asked to release GL
// resources.
void AppPanels::ReleaseGraphics() {
    cameraPanel.ReleaseGl();
    view3D.ReleaseGl();
    lidar2DView.ReleaseGl();
}

// The recorder updates without the app state, while both replay panels read the shared
// context->appState.
void AppPanels::UpdateSessions() {
    recorderPanel.Update();
    lidarReplayPanel.Update(context->appState);
    cameraReplayPanel.Update(context->appState);
}

// Each Draw call forwards to one panel. Most pass context->appState, but the sensor, recorder and
// log panels take no state.
void AppPanels::DrawSensor() { sensorPanel.DrawSensorPanel(); }
void AppPanels::DrawRecorder() { recorderPanel.DrawRecorderPanel(); }
void AppPanels::DrawLidarReplay() { lidarReplayPanel.DrawReplayPanel(context->appState); }
void AppPanels::DrawCameraReplay() { cameraReplayPanel.DrawReplayPanel(context->appState); }
void AppPanels::DrawConverter() { converterPanel.DrawConverterPanel(context->appState); }
void AppPanels::DrawColorizer() { colorizerPanel.DrawColorizerPanel(context->appState); }
void AppPanels::DrawView3D() { view3D.DrawView3DPanel(context->appState); }
void AppPanels::DrawCamera() { cameraPanel.DrawCameraPanel(context->appState); }
void AppPanels::DrawView2D() { lidar2DView.DrawLidar2DViewPanel(context->appState); }
void AppPanels::HideView2D() { lidar2DView.Hidden(); }
void AppPanels::DrawViewerConfig() { viewerConfig.DrawViewerConfigPanel(context->appState); }
void AppPanels::DrawLog() { logPanel.DrawLogPanel(); }

}  // namespace orbel::studio::gui
