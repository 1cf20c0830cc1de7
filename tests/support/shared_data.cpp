#include "support/shared_data.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace cloudthin::testing {

std::filesystem::path shared_dir() {
    const char* moved = std::getenv("CLOUDTHIN_TEST_SHARED");
    const std::filesystem::path dir = moved != nullptr ? moved : CLOUDTHIN_SHARED;
    return std::filesystem::is_directory(dir / "fixtures") ? dir : std::filesystem::path{};
}

bool shared_data_required() {
    const char* ci = std::getenv("CI");
    if (ci == nullptr)
        return false;
    const std::string_view value = ci;
    return !value.empty() && value != "0" && value != "false";
}

std::vector<std::map<std::string, std::string>> read_manifest(const std::filesystem::path& tsv) {
    std::ifstream in(tsv);
    std::string line;
    std::vector<std::string> columns;
    std::vector<std::map<std::string, std::string>> rows;
    auto split = [](const std::string& text) {
        std::vector<std::string> fields;
        std::stringstream stream(text);
        std::string field;
        while (std::getline(stream, field, '\t'))
            fields.push_back(field);
        return fields;
    };
    if (std::getline(in, line))
        columns = split(line);
    while (std::getline(in, line)) {
        const auto fields = split(line);
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < columns.size() && i < fields.size(); ++i)
            row[columns[i]] = fields[i];
        rows.push_back(std::move(row));
    }
    return rows;
}

point_array read_xyz_dump(const std::filesystem::path& gz) {
    const std::string command = "gzip -dc '" + gz.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run gzip");
    point_array points;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char* at = line;
        point_xyz p{};
        p.x = std::strtod(at, &at);
        p.y = std::strtod(at, &at);
        p.z = std::strtod(at, &at);
        points.push_back(p);
    }
    ::pclose(pipe);
    return points;
}

std::vector<std::byte> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

::testing::AssertionResult same_points(const point_array& actual, const point_array& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << actual.size() << " points, expected " << expected.size();
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const point_xyz& a = actual[i];
        const point_xyz& e = expected[i];
        if (bits(a.x) != bits(e.x) || bits(a.y) != bits(e.y) || bits(a.z) != bits(e.z))
            return ::testing::AssertionFailure()
                   << "row " << i << ": (" << a.x << ", " << a.y << ", " << a.z << ") expected ("
                   << e.x << ", " << e.y << ", " << e.z << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace cloudthin::testing
