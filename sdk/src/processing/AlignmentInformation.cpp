// AlignmentInformation: defaults, copies and reading the QEXT file. The file is
// read into a buffer of at most 72 bytes and decoded there, so a short file is
// refused without reading past its end and a refused file changes nothing. Only a
// regular file is opened: a FIFO would hold the open for ever and a device or a
// folder holds no alignment.
#include <orbel/processing/AlignmentInformation.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "processing/QextFormat.h"

namespace orbel::processing {

AlignmentInformation::AlignmentInformation() = default;
AlignmentInformation::AlignmentInformation(const AlignmentInformation&) = default;
AlignmentInformation::AlignmentInformation(AlignmentInformation&&) noexcept = default;
AlignmentInformation& AlignmentInformation::operator=(const AlignmentInformation&) = default;
AlignmentInformation& AlignmentInformation::operator=(AlignmentInformation&&) noexcept = default;
AlignmentInformation::~AlignmentInformation() = default;

namespace {

// Why the file at path cannot be opened for reading, or nothing when it can.
std::optional<std::string> CannotOpen(const std::string& path, std::ifstream& file) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status))
        return error ? error.message() : std::make_error_code(std::errc::no_such_file_or_directory).message();
    if (fs::is_directory(status)) return std::string("it is a folder");
    if (!fs::is_regular_file(status)) return std::string("it is not a regular file");
    errno = 0;
    file.open(path, std::ios::binary);
    if (file.is_open()) return std::nullopt;
    return errno != 0 ? std::generic_category().message(errno) : std::string("the system gave no reason");
}

}  // namespace

void AlignmentInformation::ReadFromQext(const std::string& path) {
    std::ifstream file;
    if (const auto reason = CannotOpen(path, file))
        throw std::runtime_error("Cannot open qext file \"" + path + "\": " + *reason);
    std::array<uint8_t, kQextSize> bytes{};
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto count = static_cast<size_t>(file.gcount());
    if (file.bad()) throw std::runtime_error("QEXT file " + path + " could not be read");
    *this = ParseQext(std::span<const uint8_t>(bytes.data(), count), path);
}

}  // namespace orbel::processing
