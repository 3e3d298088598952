#pragma once

#include <string_view>

namespace kestrane::audioagent {

// Whether a voice description may name files of the assets folder, so that it must wait for the content
// agent to name that folder before it loads. Only a voice document in JSON is looked into: it needs none when
// no string in it looks like a file name (a path, or a name with an extension) and none of its nodes is of a
// family that loads files by a bare name (the AI voices' models, sub-voices). Anything else (XML, a package)
// is taken to need the folder.
bool mayNameContentFiles(std::string_view description);

}  // namespace kestrane::audioagent
