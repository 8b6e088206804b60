// The frame loop's wait on a real (hidden) GLFW window: with no input and no data it draws
// nothing, yet still wakes for its chores (the log's flush), so that what was logged
// reaches the file while nothing happens on screen; input held for frames to come gets
// those frames with no further event.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "app/GlfwFrameScheduler.h"
#include "support/GlTestContext.h"

namespace orbel::studio::gui {
namespace {

using namespace std::chrono_literals;

TEST(GlfwFrameSchedulerGlTest, AnIdleWaitStillWakesForItsChores) {
    ORBEL_GL_CONTEXT_OR_SKIP(gl);
    GLFWwindow* window = gl.Window();
    {
        GlfwFrameScheduler scheduler(window, GlfwFrameScheduler::Mode::OnChange, "");
        // A wait that sleeps through its chores would hold the test for an hour: long after
        // the chores were due, frame requests end it, and the test knows it was rescued.
        std::atomic<bool> done{false};
        std::atomic<bool> rescued{false};
        std::thread rescue([&, requests = scheduler.Requests()] {
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
            while (!done) {
                rescued = true;
                requests->RequestFrame();
                std::this_thread::sleep_for(50ms);
            }
        });

        // Frames drawn when each chore ran: two chores with no frame between them ran while
        // the loop drew nothing, which ends the wait.
        int frames = 0;
        std::vector<int> framesAtChores;
        const auto chore = [&] {
            if (!framesAtChores.empty() && framesAtChores.back() == frames) {
                glfwSetWindowShouldClose(window, GLFW_TRUE);
            }
            framesAtChores.push_back(frames);
        };
        while (!glfwWindowShouldClose(window) && !rescued) {
            scheduler.WaitForFrame(0.1, chore);
            if (glfwWindowShouldClose(window)) break;
            scheduler.FrameDrawn({});  // a frame that asks for nothing more
            ++frames;
        }
        done = true;
        rescue.join();
        scheduler.Stop();
        EXPECT_FALSE(rescued) << "the idle wait slept past its chores (" << framesAtChores.size() << " chores, "
                              << frames << " frames)";
        glfwSetWindowShouldClose(window, GLFW_FALSE);
    }
    // The scheduler's callbacks find it through the window.
    glfwSetWindowUserPointer(window, nullptr);
}

// Frames that take long outlast the pacer's settling after input: what is still held then
// (the second half of a click, the release of a tapped key) must ask for its own frames. The
// input below reaches the scheduler without the pacer's notice, as at the end of that settling.
TEST(GlfwFrameSchedulerGlTest, HeldInputGetsItsFramesWithoutFurtherEvents) {
    ORBEL_GL_CONTEXT_OR_SKIP(gl);
    GLFWwindow* window = gl.Window();
    struct Case {
        const char* what;
        std::function<void(GlfwFrameScheduler&, GLFWkeyfun)> input;
    };
    const Case cases[] = {
        {"four clicks",
         [](GlfwFrameScheduler& scheduler, GLFWkeyfun) {
             for (int i = 0; i < 4; ++i) {
                 scheduler.Pointer().Button(0, true);
                 scheduler.Pointer().Button(0, false);
             }
         }},
        {"a key tapped",
         [window](GlfwFrameScheduler&, GLFWkeyfun keys) {
             keys(window, GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
             keys(window, GLFW_KEY_ENTER, 0, GLFW_RELEASE, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            GlfwFrameScheduler scheduler(window, GlfwFrameScheduler::Mode::OnChange, "");
            // ImGui's backend, which the scheduler hands the keys it held on to.
            glfwSetKeyCallback(window, [](GLFWwindow*, int, int, int, int) {});
            glfwSetCharCallback(window, [](GLFWwindow*, unsigned int) {});
            scheduler.HoldShortKeyTaps();
            const GLFWkeyfun keys = glfwSetKeyCallback(window, nullptr);
            glfwSetKeyCallback(window, keys);

            c.input(scheduler, keys);
            ASSERT_TRUE(scheduler.InputPending());
            scheduler.Requests()->RequestFrame();  // the frame that takes the first of it
            // Two chores with no frame between them: the loop waits while input is held.
            int frames = 0;
            int framesAtLastChore = -1;
            bool stalled = false;
            const auto chore = [&] {
                stalled = stalled || frames == framesAtLastChore;
                framesAtLastChore = frames;
            };
            while (scheduler.InputPending() && !stalled) {
                scheduler.WaitForFrame(0.2, chore, [&] { return stalled; });
                if (stalled) break;
                scheduler.StartFrame();
                scheduler.Pointer().TakeFrame();
                scheduler.FrameDrawn({});  // a frame that asks for nothing more itself
                ++frames;
            }
            scheduler.Stop();
            EXPECT_FALSE(stalled) << "the loop waited with input held after " << frames << " frames";
        }
        glfwSetWindowUserPointer(window, nullptr);
    }
}

}  // namespace
}  // namespace orbel::studio::gui
