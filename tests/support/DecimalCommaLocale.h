// A desktop locale that writes numbers with a decimal comma ("0,5"; German, also grouping
// thousands with "."), for tests of what the program and the SDK do under one. Nothing needs
// to be installed but localedef and its sources (Debian's locales package): the locale is
// compiled once into the build folder (ORBEL_TEST_LOCALE_DIR) and named through LOCPATH.
//
//   ORBEL_DECIMAL_COMMA_LOCALE_OR_SKIP(locale);     // skips, saying why, without localedef
//   ScopedProcessLocale german(locale);             // the C library's and the streams' numbers
//   ... numbers the code writes now would read "0,5" through printf ...
//
// Compiling takes a second or two, once: processes that race for it (ctest runs every case
// as a process of its own) each compile into a folder of their own and rename it into place;
// the first rename wins and the others drop their copy.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <optional>
#include <string>
#include <system_error>

namespace orbel::testing {

struct CompiledLocale {
    std::filesystem::path folder;  // for LOCPATH
    std::string name;              // for setlocale, LANG, LC_ALL
};

// The locale, compiled when it is not there yet; none, with the reason in `why`, when it
// cannot be made.
inline std::optional<CompiledLocale> DecimalCommaLocale(std::string& why) {
    namespace fs = std::filesystem;
    const CompiledLocale locale{fs::path(ORBEL_TEST_LOCALE_DIR), "de_DE.UTF-8"};
    const fs::path compiled = locale.folder / locale.name;
    std::error_code error;
    if (fs::exists(compiled / "LC_NUMERIC", error)) {
        return locale;
    }
    if (std::system("command -v localedef >/dev/null 2>&1") != 0) {
        why = "localedef is missing (Debian's locales package)";
        return std::nullopt;
    }
    const fs::path own = locale.folder / (".compiling-" + std::to_string(getpid()));
    fs::remove_all(own, error);
    fs::create_directories(own, error);
    // Judged by what it wrote: localedef's exit status also counts warnings.
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (own / locale.name).string() + "' >/dev/null 2>&1";
    std::system(command.c_str());
    if (!fs::exists(own / locale.name / "LC_NUMERIC", error)) {
        fs::remove_all(own, error);
        why = "localedef could not compile de_DE.UTF-8 (are the locales package's sources there?)";
        return std::nullopt;
    }
    fs::rename(own / locale.name, compiled, error);  // fails harmlessly when another process was first
    fs::remove_all(own, error);
    if (!fs::exists(compiled / "LC_NUMERIC", error)) {
        why = "the compiled locale could not be put into " + locale.folder.string();
        return std::nullopt;
    }
    return locale;
}

#define ORBEL_DECIMAL_COMMA_LOCALE_OR_SKIP(variable)                                       \
    std::string variable##Why;                                                             \
    const std::optional<::orbel::testing::CompiledLocale> variable##Made =                 \
        ::orbel::testing::DecimalCommaLocale(variable##Why);                               \
    if (!variable##Made) GTEST_SKIP() << "no decimal-comma locale: " << variable##Why;      \
    const ::orbel::testing::CompiledLocale& variable = *variable##Made

// German number punctuation for C++ streams ("1.500,5"), as a named German locale has it.
// Made here rather than by std::locale("de_DE.UTF-8"): the C library's newlocale keeps a
// buffer of LOCPATH's folders on every call, which the leak checker would report.
template <typename Char>
class DecimalCommaNumbers : public std::numpunct<Char> {
protected:
    Char do_decimal_point() const override { return Char(','); }
    Char do_thousands_sep() const override { return Char('.'); }
    std::string do_grouping() const override { return "\3"; }
};

// For its lifetime the process runs in the locale, as a program that called
// setlocale(LC_ALL, ...) and std::locale::global with that locale does: the C library's
// locale and the numbers of C++ streams. `category` narrows it to one category of the C
// library's (LC_NUMERIC, say) and leaves the streams alone. Afterwards both are "C" again,
// as a program starts. LOCPATH stays set: the C library reads it at each setlocale.
class ScopedProcessLocale {
public:
    explicit ScopedProcessLocale(const CompiledLocale& locale, int category = LC_ALL) {
        setenv("LOCPATH", locale.folder.c_str(), 1);
        if (category == LC_ALL) {
            // An unnamed locale: setting it leaves the C library's alone.
            std::locale::global(std::locale(std::locale(std::locale::classic(), new DecimalCommaNumbers<char>),
                                            new DecimalCommaNumbers<wchar_t>));
        }
        applied_ = std::setlocale(category, locale.name.c_str()) != nullptr;
    }
    ~ScopedProcessLocale() {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
    }
    ScopedProcessLocale(const ScopedProcessLocale&) = delete;
    ScopedProcessLocale& operator=(const ScopedProcessLocale&) = delete;

    bool Applied() const { return applied_; }

private:
    bool applied_ = false;
};

}  // namespace orbel::testing
