// The process's locale, chosen once at start-up, before any other thread runs and before the
// toolkit starts (InitFileDialogs keeps GTK from choosing one of its own).
//
// The user's locale is taken for text: the character set of typed and shown letters and of
// file names, and the language of the system's own dialogs. Numbers stay in the "C" locale:
// ImGui's fields and plots and the C library print and read numbers through LC_NUMERIC, and a
// decimal comma there would reach the 3D view's shaders, the decimal fields and whatever they
// store. The program's own code writes and reads numbers without the locale anyway (fmt,
// std::to_chars and std::from_chars); this keeps the libraries it uses in line.
//
// Contract: the main thread, once, while no other thread runs (setlocale is not thread-safe).
#pragma once

#include <string>

namespace orbel::studio::platform {

struct ProgramLocale {
    std::string text;             // the locale of text: "de_DE.UTF-8", or "C" without the user's
    bool userLocaleFound = true;  // false: the environment names a locale the system lacks
};

ProgramLocale UseProgramLocale();

}  // namespace orbel::studio::platform
