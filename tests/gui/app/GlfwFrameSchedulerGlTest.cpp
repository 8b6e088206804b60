// The frame loop's wait on a real (hidden) GLFW window: with no input and no data it draws
// nothing, yet still wakes for its chores (the log's flush), so that what was logged
// reaches the file while nothing happens on screen; input held for frames to come gets
// those frames with no further event, and reaches them in the order it came, keys and clicks
// alike.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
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
                scheduler.FrameDrawn({});  // a frame that asks for nothing more itself
                ++frames;
            }
            scheduler.Stop();
            EXPECT_FALSE(stalled) << "the loop waited with input held after " << frames << " frames";
        }
        glfwSetWindowUserPointer(window, nullptr);
    }
}

// All of it between two frames, as on a busy machine: the frames show what each took, in
// turn; "v" and "^" are the left button going down and up, letters the text typed.
TEST(GlfwFrameSchedulerGlTest, KeysAndClicksReachTheFramesInTheOrderTheyCame) {
    ORBEL_GL_CONTEXT_OR_SKIP(gl);
    GLFWwindow* window = gl.Window();
    // What ImGui's backend got for the frame to come.
    static std::string frameGot;
    struct Case {
        const char* what;
        bool ctrlSeen;  // Ctrl is held down, and a frame has seen it
        std::function<void(GLFWkeyfun, GLFWcharfun, GLFWmousebuttonfun)> input;
        std::vector<std::string> frames;
    };
    const auto type = [window](GLFWkeyfun keys, GLFWcharfun characters, const std::string& text) {
        for (const char c : text) {
            const int key = c - 'a' + GLFW_KEY_A;
            keys(window, key, 0, GLFW_PRESS, 0);
            characters(window, static_cast<unsigned>(c));
            keys(window, key, 0, GLFW_RELEASE, 0);
        }
    };
    const auto click = [window](GLFWmousebuttonfun buttons) {
        buttons(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        buttons(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    };
    const Case cases[] = {
        {"Ctrl+A, a path typed and a click on a button", true,
         [&](GLFWkeyfun keys, GLFWcharfun characters, GLFWmousebuttonfun buttons) {
             keys(window, GLFW_KEY_A, 0, GLFW_PRESS, GLFW_MOD_CONTROL);
             keys(window, GLFW_KEY_A, 0, GLFW_RELEASE, GLFW_MOD_CONTROL);
             keys(window, GLFW_KEY_LEFT_CONTROL, 0, GLFW_RELEASE, GLFW_MOD_CONTROL);
             type(keys, characters, "path");
             click(buttons);
         },
         {"", "path", "v", "^", ""}},
        {"a click on a field and a path typed", false,
         [&](GLFWkeyfun keys, GLFWcharfun characters, GLFWmousebuttonfun buttons) {
             click(buttons);
             type(keys, characters, "path");
         },
         {"v", "^", "path", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            GlfwFrameScheduler scheduler(window, GlfwFrameScheduler::Mode::OnChange, "");
            glfwSetKeyCallback(window, [](GLFWwindow*, int, int, int, int) {});
            glfwSetCharCallback(window, [](GLFWwindow*, unsigned int codepoint) {
                frameGot += static_cast<char>(codepoint);
            });
            scheduler.HoldShortKeyTaps();
            const GLFWkeyfun keys = glfwSetKeyCallback(window, nullptr);
            glfwSetKeyCallback(window, keys);
            const GLFWcharfun characters = glfwSetCharCallback(window, nullptr);
            glfwSetCharCallback(window, characters);
            const GLFWmousebuttonfun buttons = glfwSetMouseButtonCallback(window, nullptr);
            glfwSetMouseButtonCallback(window, buttons);

            if (c.ctrlSeen) {
                keys(window, GLFW_KEY_LEFT_CONTROL, 0, GLFW_PRESS, 0);
                scheduler.StartFrame();
            }
            frameGot.clear();
            c.input(keys, characters, buttons);
            std::vector<std::string> frames;
            bool down = false;
            for (std::size_t frame = 0; frame < c.frames.size(); ++frame) {
                if (const std::optional<PointerTrickle::Pointer> pointer = scheduler.StartFrame();
                    pointer && pointer->down[0] != down) {
                    down = pointer->down[0];
                    frameGot += down ? "v" : "^";
                }
                frames.push_back(std::exchange(frameGot, {}));
            }
            EXPECT_EQ(frames, c.frames);
            EXPECT_FALSE(scheduler.InputPending());
            scheduler.Stop();
        }
        glfwSetWindowUserPointer(window, nullptr);
    }
}

}  // namespace
}  // namespace orbel::studio::gui
