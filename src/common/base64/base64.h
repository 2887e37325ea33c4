// Base64 in the standard alphabet with "=" padding (RFC 4648 section 4).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace common::base64 {

// Returns the padded standard encoding of the bytes, without line breaks.
std::string Encode(std::string_view data);

// Decodes padded standard Base64. Carriage returns and line feeds are skipped
// wherever they appear; bits left over in the last group need not be zero.
// Any other character outside the alphabet, a missing "=" in the last group or data
// after the padding fails with "illegal base64 data at input byte N", where N counts
// bytes of the text (skipped line breaks included) from 0:
//   - a character outside the alphabet, or "=" in the first or second place of a
//     group: the offset of that character;
//   - a text ending inside a group: the text's length less the number of alphabet
//     characters read in that group; the text's length when two characters and
//     one "=" end it;
//   - "=" followed by something other than "=" where two were needed: the offset of
//     the byte before that character;
//   - anything but line breaks after the padding: the offset of that character.
common::Result<std::string> Decode(std::string_view text);

}  // namespace common::base64
