// Where the system's fonts are: fixed folders on Linux, the Windows folder's Fonts on Windows.
#include "platform/SystemFonts.h"

#include <cstdlib>
#include <system_error>
#include <vector>

namespace orbel::studio::platform {
namespace {

std::vector<std::filesystem::path> Candidates() {
#ifdef _WIN32
    const char* windows = std::getenv("WINDIR");
    // An unset WINDIR falls back to C:\Windows, and the files are then checked like any others.
    const std::filesystem::path fonts = std::filesystem::path(windows != nullptr ? windows : "C:\\Windows") / "Fonts";
    return {fonts / "segoeui.ttf", fonts / "arial.ttf"};
#else
    // Tried in this order, so DejaVu Sans wins when several of these are installed.
    return {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
            "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
            "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
            "/usr/share/fonts/truetype/freefont/FreeSans.ttf"};
#endif
}

}  // namespace

std::filesystem::path ExtraLettersFontFile() {
    for (const std::filesystem::path& candidate : Candidates()) {
        // The error_code overload keeps a missing or unreadable path from throwing: that candidate
        // counts as absent, and the next one is tried.
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return {};
}

}  // namespace orbel::studio::platform
