// UseProgramLocale: the C library's locale, the same on every platform this builds for.
#include "platform/ProgramLocale.h"

#include <clocale>

namespace orbel::studio::platform {

ProgramLocale UseProgramLocale() {
    ProgramLocale chosen;
    // What the desktop asks for (LC_ALL, the LC_* variables, LANG), all or nothing: a name the
    // system has no locale for leaves every category in "C".
    chosen.userLocaleFound = std::setlocale(LC_ALL, "") != nullptr;
    std::setlocale(LC_NUMERIC, "C");
    const char* text = std::setlocale(LC_CTYPE, nullptr);
    chosen.text = text != nullptr ? text : "C";
    return chosen;
}

}  // namespace orbel::studio::platform
