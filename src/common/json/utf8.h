// UTF-8 validity as the JSON reader and writer apply it.
#pragma once

#include <cstddef>
#include <string_view>

namespace common::json {

// Length of the valid UTF-8 sequence that starts at text[i] (1 for ASCII), or 0 when
// the byte there starts none: stray continuation bytes, overlong forms, surrogates,
// values above U+10FFFF and sequences cut short are all invalid.
size_t Utf8SequenceLength(std::string_view text, size_t i);

}  // namespace common::json
