#pragma once
// nlohmann::json as the project uses it: include this header, not <nlohmann/json.hpp>.
//
// The library is all templates, so every file that parses or prints JSON used to compile its own copy of the
// parser, the lexer, the serializer and the value type's members: more than half of a test program's machine
// code and a good share of the project's build time. The instances named here are compiled once, in
// kestrane_json; everywhere else they are only declared. A file that includes <nlohmann/json.hpp> itself still
// works, it just compiles its own copies again.
#include <nlohmann/json.hpp>

#include <string>

// Expanded once with `extern` here and once without it in the library's source.
#define KESTRANE_JSON_INSTANCES(linkage)                                                                   \
    linkage template class nlohmann::basic_json<>;                                                         \
    linkage template class nlohmann::detail::serializer<nlohmann::json>;                                   \
    linkage template class nlohmann::detail::iter_impl<const nlohmann::json>;                              \
    linkage template class nlohmann::detail::json_sax_dom_parser<nlohmann::json>;                          \
    linkage template class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::json>;                 \
    linkage template class nlohmann::detail::lexer<                                                        \
        nlohmann::json, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;            \
    linkage template class nlohmann::detail::parser<                                                       \
        nlohmann::json, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;            \
    linkage template class nlohmann::detail::lexer<nlohmann::json,                                         \
                                                   nlohmann::detail::iterator_input_adapter<const char*>>; \
    linkage template class nlohmann::detail::parser<nlohmann::json,                                        \
                                                    nlohmann::detail::iterator_input_adapter<const char*>>;

KESTRANE_JSON_INSTANCES(extern)
