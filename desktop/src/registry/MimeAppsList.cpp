/*
 * Edits the text of a mimeapps.list to set or drop the default application of one MIME type. Both
 * public functions split the text into lines, find the default-applications group and the key in
 * it, change those lines and join the result again. Other lines keep their order and content. The
 * functions work on strings only; the caller reads and writes the file.
 */
#include "kestrane/desktop/registry/MimeAppsList.hpp"

#include <optional>
#include <vector>

namespace kestrane::desktop {

namespace {

constexpr std::string_view kGroup = "[Default Applications]";

std::string_view trimmed(std::string_view text) {
    // Stripping \r too lets headers and keys match in a file with CRLF line ends.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        // A final newline opens no extra line: "a\n" gives one line and "a\n\nb" gives three, the
        // second empty.
        const auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

bool isGroupHeader(std::string_view line) { return trimmed(line).starts_with('['); }

// Where the group's lines are: its header and the end (exclusive) of its entries.
struct GroupSpan {
    std::size_t header;
    std::size_t end;
};

// Takes the first group with this header. Its end is the next header or the end of the list, so
// blank lines that trail the entries still count as part of the group.
std::optional<GroupSpan> findGroup(const std::vector<std::string>& lines) {
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (trimmed(lines[index]) != kGroup)
            continue;
        std::size_t end = index + 1;
        while (end < lines.size() && !isGroupHeader(lines[end]))
            ++end;
        return GroupSpan{index, end};
    }
    return std::nullopt;
}

// The line of the group that sets `mimeType`, if any.
std::optional<std::size_t> findKey(const std::vector<std::string>& lines, const GroupSpan& group,
                                   std::string_view mimeType) {
    for (std::size_t index = group.header + 1; index < group.end; ++index) {
        const std::string_view line = lines[index];
        const auto equals = line.find('=');
        if (equals != std::string_view::npos && trimmed(line.substr(0, equals)) == mimeType)
            return index;
    }
    return std::nullopt;
}

// Expects a line that has an equals sign, which holds for each line findKey returns.
std::string_view valueOf(std::string_view line) { return trimmed(line.substr(line.find('=') + 1)); }

}  // namespace

std::string withDefaultApplication(std::string_view list, std::string_view mimeType, std::string_view desktopId) {
    auto lines = linesOf(list);
    const std::string entry = std::string(mimeType) + "=" + std::string(desktopId) + ";";
    const auto group = findGroup(lines);
    if (!group) {
        // A blank line sets the new group apart, unless the list is empty or already ends in one.
        if (!lines.empty() && !trimmed(lines.back()).empty())
            lines.emplace_back();
        lines.emplace_back(kGroup);
        lines.push_back(entry);
        return joined(lines);
    }
    if (const auto key = findKey(lines, *group, mimeType)) {
        // The whole line is replaced, so an earlier default for this type is gone afterwards.
        lines[*key] = entry;
        return joined(lines);
    }
    // After the group's last entry, before the blank lines that part it from the next group.
    auto at = group->end;
    // With the header at 0, an entry at 1, a blank at 2 and the next header at 3, the position
    // moves from 3 to 2. It stops right after the header when the group has no entries.
    while (at > group->header + 1 && trimmed(lines[at - 1]).empty())
        --at;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    return joined(lines);
}

std::string withoutDefaultApplication(std::string_view list, std::string_view mimeType, std::string_view desktopId) {
    auto lines = linesOf(list);
    const auto group = findGroup(lines);
    if (!group)
        return std::string(list);
    const auto key = findKey(lines, *group, mimeType);
    const std::string ours = std::string(desktopId) + ";";
    // Only a value that names this application alone, with or without the final semicolon, is
    // removed; another program's default or a longer list stays.
    if (!key || (valueOf(lines[*key]) != ours && valueOf(lines[*key]) != desktopId))
        return std::string(list);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*key));

    // A group with nothing left in it is dropped, with the blank line that parted it from the one before.
    const auto rest = findGroup(lines);
    // The erased line lay below the header, so the group is still found here and can be
    // dereferenced.
    bool empty = true;
    for (std::size_t index = rest->header + 1; index < rest->end; ++index)
        empty = empty && trimmed(lines[index]).empty();
    if (empty) {
        auto first = rest->header;
        if (first > 0 && trimmed(lines[first - 1]).empty())
            --first;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                    lines.begin() + static_cast<std::ptrdiff_t>(rest->end));
    }
    return joined(lines);
}

}  // namespace kestrane::desktop
