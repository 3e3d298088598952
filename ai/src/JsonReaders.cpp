#include "kestrane/ai/JsonReaders.hpp"

#include "kestrane/json/BoundedJson.hpp"

#include <cmath>

namespace kestrane::ai {

using nlohmann::json;

namespace {

bool hasMember(const json& node, const std::string& name) { return node.is_object() && node.contains(name); }

const json& requireNumber(const json& node, const std::string& name) {
    const json& member = requireJsonChild(node, name);
    if (!member.is_number()) {
        error::throwParseError("Trying to read an scalar, but the json node named " + quotedJsonName(name) +
                               " is not a number");
    }
    return member;
}

const json& requireArray(const json& node, const std::string& name, const char* shape) {
    const json& member = requireJsonChild(node, name);
    if (!member.is_array()) {
        error::throwParseError(std::string("Trying to read a ") + shape + ", but the json node named " +
                               quotedJsonName(name) + " is not an array");
    }
    return member;
}

// Floating values truncated toward zero; those from 2^63 up land in the upper half of the range.
std::uint64_t truncatedUInt64(double value) {
    constexpr double twoTo63 = 9223372036854775808.0;
    if (value >= twoTo63) {
        return static_cast<std::uint64_t>(value - twoTo63) + (std::uint64_t{1} << 63);
    }
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::trunc(value)));
}

}  // namespace

std::string quotedJsonName(const std::string& name) { return "\"" + name + "\""; }

void requireLibraryNumber(const json& value) {
    if (!value.is_number()) {
        throw json::type_error::create(302, "type must be number, but is " + std::string(value.type_name()), &value);
    }
}

json parseJsonText(const std::u16string& text, const std::wstring& fileName) {
    try {
        return json::parse(text, kestrane::json::nestingGuard(), true, false);
    } catch (const kestrane::json::NestingTooDeep& failure) {
        throw error::KsParseError(std::string("Invalid JSON, the structure is not valid - ") + failure.what(),
                                  fileName);
    } catch (const json::parse_error& failure) {
        throw error::KsParseError(std::string("Invalid JSON, the structure is not valid - ") + failure.what(),
                                  fileName);
    }
}

const json& getJsonChild(const json& node, const std::string& parentName, const std::string& name) {
    if (!hasMember(node, name)) {
        error::throwParseError("There is no node named " + name + " inside the " + parentName + " node");
    }
    return node.at(name);
}

const json& requireJsonChild(const json& node, const std::string& name) {
    if (!hasMember(node, name)) {
        error::throwParseError("There is no node named " + name + " in the supplied parent");
    }
    return node.at(name);
}

const json& getJsonObject(const json& node, const std::string& parentName, const std::string& name) {
    const json& member = getJsonChild(node, parentName, name);
    if (!member.is_object()) {
        error::throwParseError("Trying to read an object, but the json node named " + quotedJsonName(name) + " under " +
                               parentName + " is not an object");
    }
    return member;
}

std::string readJsonString(const json& node, const std::string& parentName, const std::string& name) {
    const json& member = getJsonChild(node, parentName, name);
    if (!member.is_string()) {
        error::throwParseError("Trying to read a string, but the json node named " + quotedJsonName(name) + " under " +
                               parentName + " is not an string");
    }
    return member.get<std::string>();
}

std::filesystem::path readJsonPath(const json& node, const std::string& parentName, const std::string& name) {
    return std::filesystem::path(readJsonString(node, parentName, name));
}

std::wstring readJsonWideText(const json& node, const std::string& parentName, const std::string& name) {
    const std::string text = readJsonString(node, parentName, name);
    return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
}

void readJsonStringList(const json& node, const std::string& name, std::vector<std::string>& list) {
    const json& member = requireArray(node, name, "1D vector");
    std::vector<std::string> strings;
    for (const json& element : member) {
        strings.push_back(element.get<std::string>());
    }
    list = std::move(strings);
}

void readJsonInt64Table(const json& node, const std::string& name, std::vector<std::vector<std::int64_t>>& table) {
    const json& member = requireArray(node, name, "2D vector");
    std::vector<std::vector<std::int64_t>> rows;
    for (std::size_t position = 0; position < member.size(); ++position) {
        const json& row = member[position];
        if (!row.is_array()) {
            error::throwParseError("Trying to read a 2D vector, but the json node named " + quotedJsonName(name) +
                                   " contains an element that is not an array at pos " + std::to_string(position));
        }
        std::vector<std::int64_t>& values = rows.emplace_back();
        for (const json& value : row) {
            requireLibraryNumber(value);
            values.push_back(static_cast<std::int64_t>(jsonNumberAsUInt64(value)));
        }
    }
    table = std::move(rows);
}

float readJsonFloat(const json& node, const std::string& name) { return requireNumber(node, name).get<float>(); }

bool readJsonFlag(const json& node, const std::string& name) { return readJsonInt(node, name) != 0; }

bool hasJsonMember(const json& node, const char* name) { return node.is_object() && node.contains(name); }

std::int32_t readJsonInt(const json& node, const std::string& name) {
    return static_cast<std::int32_t>(jsonNumberAsUInt64(requireNumber(node, name)));
}

std::uint64_t readJsonUInt64(const json& node, const std::string& name) {
    return jsonNumberAsUInt64(requireNumber(node, name));
}

const json& requireConfigSection(const json& node, const std::string& name) {
    if (!hasMember(node, name)) {
        error::throwParseError("Error while parsing config: " + name + " section not found");
    }
    return node.at(name);
}

void requireConfigVersion(const json& document, const std::string& expected) {
    const std::string version = readJsonString(document, "", "version");
    if (version != expected) {
        error::throwParseError("Error while parsing config: config version (" + version +
                               ") doesn't match the expected config version (" + expected + ")");
    }
}

std::uint64_t jsonNumberAsUInt64(const json& number) {
    if (number.is_number_unsigned()) {
        return number.get<std::uint64_t>();
    }
    if (number.is_number_integer()) {
        return static_cast<std::uint64_t>(number.get<std::int64_t>());
    }
    return truncatedUInt64(number.get<double>());
}

}  // namespace kestrane::ai
