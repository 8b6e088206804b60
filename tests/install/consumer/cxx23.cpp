// A caller's source in C++23: it uses a C++23 library function beside the SDK's headers,
// so it builds only when the SDK leaves the language standard to its caller.
#include <utility>

#include <orbel/sdk/Orbel.h>

int main() {
    return std::to_underlying(orbel::sdk::SensorError::NOT_CONNECTED) == 1 ? 0 : 1;
}
