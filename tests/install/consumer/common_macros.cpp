// A caller's source whose build defines DEBUG (CMakeLists.txt passes -DDEBUG, as debug
// builds often do) and whose own headers define ERROR before the SDK's (as windows.h
// does). The SDK's headers compile under both and hand them back unchanged; the program
// names the severities with the macros set aside, as such a caller has to.
#define ERROR 0

#include <orbel/processing/Colorizer.h>
#include <orbel/sdk/Orbel.h>

static_assert(ERROR == 0 && DEBUG == 1, "the caller's macros are as they were");

#pragma push_macro("ERROR")
#pragma push_macro("DEBUG")
#undef ERROR
#undef DEBUG

int main() {
    using orbel::sdk::Severity;
    const bool named = orbel::sdk::GetLogTypeString(Severity::ERROR) == L"ERROR" &&
                       orbel::sdk::GetLogTypeString(Severity::DEBUG) == L"DEBUG";
    return named ? 0 : 1;
}

#pragma pop_macro("DEBUG")
#pragma pop_macro("ERROR")
