// The locale the program takes at start-up, under the desktop settings a user may have: the
// user's for text, the C library's numbers with a decimal point whatever the settings say.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ProgramLocale.h"
#include "support/DecimalCommaLocale.h"

namespace {

using orbel::studio::platform::ProgramLocale;
using orbel::studio::platform::UseProgramLocale;

// The locale variables for the scope: those given are set, the others unset; all are put
// back, and the locale back to "C", at the end.
class DesktopSettings {
public:
    explicit DesktopSettings(const std::map<std::string, std::string>& variables) {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(name);
        }
        for (const auto& [name, value] : variables) setenv(name.c_str(), value.c_str(), 1);
    }
    ~DesktopSettings() {
        std::setlocale(LC_ALL, "C");
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    DesktopSettings(const DesktopSettings&) = delete;
    DesktopSettings& operator=(const DesktopSettings&) = delete;

private:
    static constexpr const char* kNames[] = {"LOCPATH", "LC_ALL", "LANG", "LANGUAGE", "LC_NUMERIC", "LC_CTYPE",
                                             "LC_MESSAGES"};
    std::map<std::string, std::optional<std::string>> saved_;
};

std::string Printed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

TEST(ProgramLocale, TextFollowsTheDesktopAndNumbersKeepADecimalPoint) {
    ORBEL_DECIMAL_COMMA_LOCALE_OR_SKIP(german);
    const std::string de = german.name;
    struct Case {
        const char* desktop;
        std::map<std::string, std::string> variables;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a German desktop", {{"LANG", de}}, de},
        {"everything forced German", {{"LC_ALL", de}, {"LANG", "C.UTF-8"}}, de},
        {"only the numbers German", {{"LANG", "C.UTF-8"}, {"LC_NUMERIC", de}}, "C.UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        std::map<std::string, std::string> variables = c.variables;
        variables["LOCPATH"] = german.folder.string();
        DesktopSettings settings(variables);
        const ProgramLocale chosen = UseProgramLocale();
        EXPECT_TRUE(chosen.userLocaleFound);
        EXPECT_EQ(chosen.text, c.text);
        EXPECT_EQ(std::string(std::setlocale(LC_MESSAGES, nullptr)), c.text);
        // What ImGui's fields and plots print and read through the C library.
        EXPECT_EQ(Printed(2.5), "2.50");
        EXPECT_EQ(std::strtod("1.5", nullptr), 1.5);
        EXPECT_STREQ(std::localeconv()->decimal_point, ".");
        // UTF-8 text: a Greek capital delta is one character.
        std::mbstate_t state{};
        wchar_t letter = 0;
        EXPECT_EQ(std::mbrtowc(&letter, "\xCE\x94", 2, &state), 2u);
        EXPECT_EQ(letter, L'\u0394');
    }
}

TEST(ProgramLocale, ALocaleTheSystemLacksLeavesTheCLocaleAndIsTold) {
    DesktopSettings settings(std::map<std::string, std::string>{{"LANG", "xx_YY.UTF-8"}});
    const ProgramLocale chosen = UseProgramLocale();
    EXPECT_FALSE(chosen.userLocaleFound);
    EXPECT_EQ(chosen.text, "C");
    EXPECT_EQ(Printed(2.5), "2.50");
}

}  // namespace
