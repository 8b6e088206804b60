// A key tapped between two frames is seen down by the next frame and up by the one after it;
// a key pressed again is seen up between its presses. A frame sees the modifiers as they were
// when its keys were pressed, and no key or text that came after a modifier's change or after
// an editing key; text typed after a shortcut reaches one frame whole.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/KeyTapHold.h"

namespace {

using orbel::studio::gui::KeyTapHold;
using Event = KeyTapHold::Event;
using Character = KeyTapHold::Character;

constexpr int kEnter = 257;
constexpr int kTab = 258;
constexpr int kBackspace = 259;
constexpr int kLeft = 263;
constexpr int kEnd = 269;
constexpr int kShift = 340;
constexpr int kCtrl = 341;
constexpr int kSuper = 343;
constexpr int kSuperMod = 0x8;
constexpr int kA = 65;
constexpr int kC = 67;
constexpr int kX = 88;
constexpr int k1 = 49;
constexpr int k2 = 50;

Event Press(int key, int mods = 0) { return {key, 0, KeyTapHold::kPress, mods}; }
Event Release(int key) { return {key, 0, KeyTapHold::kRelease, 0}; }

// Letters typed, as GLFW reports each: the press, the character, the release (within Shift's
// press and release for a capital).
std::vector<KeyTapHold::Input> Typed(const std::string& text) {
    std::vector<KeyTapHold::Input> inputs;
    for (const char c : text) {
        const bool upper = c >= 'A' && c <= 'Z';
        // GLFW names letter keys by their capitals, and others by their ASCII ("/", digits).
        const int key = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
        if (upper) inputs.push_back(Press(kShift));
        inputs.insert(inputs.end(), {Press(key), Character{static_cast<unsigned>(c)}, Release(key)});
        if (upper) inputs.push_back(Release(kShift));
    }
    return inputs;
}

// Plays input through the hold the way the frame loop does, into key states and a text queue
// as ImGui's GLFW backend keeps them; Frame tells which keys were down when the frame began
// (and takes the text it got).
struct Loop {
    orbel::studio::gui::InputOrder order;
    KeyTapHold hold{order};
    std::set<int> down;
    std::string typed;
    std::string typedInFrame;  // what the last frame got

    void Pass(const KeyTapHold::Input& input) {
        if (const Character* character = std::get_if<Character>(&input)) {
            typed += static_cast<char>(character->codepoint);
        } else if (const Event& event = std::get<Event>(input); event.Released()) {
            down.erase(event.key);
        } else {
            down.insert(event.key);
        }
    }
    void Between(const std::vector<KeyTapHold::Input>& inputs) {
        for (const KeyTapHold::Input& input : inputs) hold.Take(input);
    }
    std::set<int> Frame() {
        for (const KeyTapHold::Input& held : hold.StartFrame(orbel::studio::gui::InputOrder::kAfterAll)) Pass(held);
        typedInFrame = std::exchange(typed, {});
        return down;
    }
};

using Keys = std::set<int>;

TEST(KeyTapHoldTest, ATapBetweenTwoFramesIsSeenDownForOneFrame) {
    Loop loop;
    loop.Between({Press(kEnter), Release(kEnter)});
    EXPECT_EQ(loop.Frame(), Keys{kEnter});
    EXPECT_TRUE(loop.hold.Pending());
    EXPECT_EQ(loop.Frame(), Keys{});
    EXPECT_FALSE(loop.hold.Pending());
}

TEST(KeyTapHoldTest, AShortcutTappedAtOnceIsSeenWhole) {
    Loop loop;
    loop.Between({Press(kCtrl), Press(kA), Release(kA), Release(kCtrl)});
    EXPECT_EQ(loop.Frame(), (Keys{kCtrl, kA}));
    EXPECT_EQ(loop.Frame(), Keys{});
}

TEST(KeyTapHoldTest, AReleaseOfAKeyAFrameSawDownPassesWithTheNextFrame) {
    Loop loop;
    loop.Between({Press(kEnter)});
    EXPECT_EQ(loop.Frame(), Keys{kEnter});
    loop.Between({Release(kEnter)});
    EXPECT_EQ(loop.Frame(), Keys{});
    EXPECT_FALSE(loop.hold.Pending());
}

// Pressed again and held: a frame sees the key up between the two presses, or the second
// would be no press at all.
TEST(KeyTapHoldTest, AKeyPressedAgainBeforeItsTapsReleasePassedIsSeenUpBetween) {
    Loop loop;
    loop.Between({Press(kEnter), Release(kEnter)});
    EXPECT_EQ(loop.Frame(), Keys{kEnter});
    loop.Between({Press(kEnter)});  // held down this time
    EXPECT_EQ(loop.Frame(), Keys{});
    EXPECT_EQ(loop.Frame(), Keys{kEnter});
    EXPECT_FALSE(loop.hold.Pending());
}

// What the next frame sees.
struct Seen {
    Keys down;
    std::string typed;
    bool operator==(const Seen&) const = default;
    friend void PrintTo(const Seen& seen, std::ostream* out) {
        *out << "keys {";
        for (const int key : seen.down) *out << ' ' << key;
        *out << " }, text \"" << seen.typed << '"';
    }
};

struct Text {  // typed key by key (see Typed)
    std::string typed;
};
using Step = std::variant<KeyTapHold::Input, Text, Seen>;
struct Case {
    const char* what;
    std::vector<Step> steps;  // the last frame sees all of it passed
};

// Plays the steps into a loop: each Seen is a frame and what it must see.
void Play(Loop& loop, const std::vector<Step>& steps) {
    int frame = 0;
    for (const Step& step : steps) {
        if (const Seen* seen = std::get_if<Seen>(&step)) {
            const Keys down = loop.Frame();
            EXPECT_EQ((Seen{down, loop.typedInFrame}), *seen) << "frame " << frame;
            ++frame;
        } else if (const Text* text = std::get_if<Text>(&step)) {
            loop.Between(Typed(text->typed));
        } else {
            loop.Between({std::get<KeyTapHold::Input>(step)});
        }
    }
    EXPECT_FALSE(loop.hold.Pending());
}

// Ctrl is seen down by a frame before each case: the hand that holds it is slower than one
// frame, the tap, the let-go and the typing that follow are not.
TEST(KeyTapHoldTest, AFrameSeesTheModifiersHeldWhenItsKeysWerePressed) {
    const Case cases[] = {
        {"A tapped, then Ctrl let go",
         {Press(kA), Release(kA), Release(kCtrl), Seen{{kCtrl, kA}, ""}, Seen{{}, ""}}},
        {"Ctrl let go before A", {Press(kA), Release(kCtrl), Release(kA), Seen{{kCtrl, kA}, ""}, Seen{{}, ""}}},
        {"Ctrl let go while A is held", {Press(kA), Release(kCtrl), Seen{{kCtrl, kA}, ""}, Seen{{kA}, ""}}},
        // Typed at once after the shortcut: the text must not reach a frame that sees Ctrl
        // (ImGui drops it), nor X a frame that sees Ctrl (a cut), and reaches the next one
        // whole, its keys carried by their characters; Backspace acts as a key and is seen.
        {"Ctrl+A, then path typed and Backspace tapped",
         {Press(kA), Release(kA), Release(kCtrl), Text{"path"}, Press(kBackspace), Release(kBackspace),
          Seen{{kCtrl, kA}, ""}, Seen{{kBackspace}, "path"}, Seen{{}, ""}}},
        // A typed over the shortcut's A: its key is carried, not a second press to be seen.
        {"Ctrl+A, then a typed",
         {Press(kA), Release(kA), Release(kCtrl), Text{"a"}, Seen{{kCtrl, kA}, ""}, Seen{{}, "a"}}},
        // Shift pressed and let go around a typed capital ends no frame's share either.
        {"Ctrl+A, then Path typed",
         {Press(kA), Release(kA), Release(kCtrl), Text{"Path"}, Seen{{kCtrl, kA}, ""}, Seen{{}, "Path"}}},
        // Enter, pressed once Ctrl's release has passed, must not overtake the text still held.
        {"Ctrl+A, then x1 typed, then Enter tapped",
         {Press(kA), Release(kA), Release(kCtrl), Press(kX), Character{'x'}, Release(kX), Press(k1), Character{'1'},
          Release(k1), Seen{{kCtrl, kA}, ""}, Press(kEnter), Release(kEnter), Seen{{kEnter}, "x1"}, Seen{{}, ""}}},
        // Text that came before Ctrl must not reach a frame that sees it down.
        {"a typed, then Ctrl+C",
         {Release(kCtrl), Text{"a"}, Press(kCtrl), Press(kC), Release(kC), Release(kCtrl), Seen{{}, "a"},
          Seen{{kCtrl, kC}, ""}, Seen{{}, ""}}},
        // Without a modifier's change typing stays whole in the next frame.
        {"12 typed after Ctrl was let go",
         {Release(kCtrl), Press(k1), Character{'1'}, Release(k1), Press(k2), Character{'2'}, Release(k2),
          Seen{{}, "12"}}},
        // A key typed with Super held may still be a shortcut: it keeps its hold.
        {"Super+a after Ctrl was let go",
         {Release(kCtrl), Press(kSuper), Press(kA, kSuperMod), Character{'a'}, Release(kA), Release(kSuper),
          Seen{{kSuper, kA}, "a"}, Seen{{}, ""}}},
        // A modifier pressed while a tap's release is held waits behind it: Enter, then Ctrl,
        // never Ctrl+Enter.
        {"Enter tapped, then Ctrl pressed",
         {Release(kCtrl), Seen{{}, ""}, Press(kEnter), Release(kEnter), Press(kCtrl), Seen{{kEnter}, ""},
          Seen{{kCtrl}, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loop loop;
        loop.Between({Press(kCtrl)});
        ASSERT_EQ(loop.Frame(), Keys{kCtrl});
        Play(loop, c.steps);
    }
}

// ImGui 1.86 applies a frame's text before its keys, and of the editing keys pressed in one
// frame only the first it looks for: an editing key ends its frame's share, and whatever came
// after it, text or key, reaches the frames after it in its order. Text before it shares its
// frame, and text typed with the same key twice stays whole.
TEST(KeyTapHoldTest, EditingKeysAndTextReachTheFramesInTheOrderTheyCame) {
    const Case cases[] = {
        // The selection is gone before the path is typed: its "/" must not be typed first
        // and then taken back by the Backspace.
        {"Backspace, then /tmp typed", {Press(kBackspace), Release(kBackspace), Text{"/tmp"},
                                        Seen{{kBackspace}, ""}, Seen{{}, "/tmp"}}},
        {"End, then Backspace", {Press(kEnd), Release(kEnd), Press(kBackspace), Release(kBackspace), Seen{{kEnd}, ""},
                                 Seen{{kBackspace}, ""}, Seen{{}, ""}}},
        // A second press is a second Backspace only for a frame that saw the key up between.
        {"Backspace tapped twice",
         {Press(kBackspace), Release(kBackspace), Press(kBackspace), Release(kBackspace), Seen{{kBackspace}, ""},
          Seen{{}, ""}, Seen{{kBackspace}, ""}, Seen{{}, ""}}},
        {"ab typed, Left tapped, c typed",
         {Text{"ab"}, Press(kLeft), Release(kLeft), Text{"c"}, Seen{{kLeft}, "ab"}, Seen{{}, "c"}}},
        // The field Tab moves to takes the keyboard a frame later.
        {"Tab, then a typed", {Press(kTab), Release(kTab), Text{"a"}, Seen{{kTab}, ""}, Seen{{}, ""}, Seen{{}, "a"}}},
        {"Left held while b is typed",
         {Press(kLeft), Text{"b"}, Seen{{kLeft}, ""}, Seen{{kLeft}, "b"}, Release(kLeft), Seen{{}, ""}}},
        {"/tmp/aa/q7 typed", {Text{"/tmp/aa/q7"}, Seen{{}, "/tmp/aa/q7"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loop loop;
        Play(loop, c.steps);
    }
}

}  // namespace
