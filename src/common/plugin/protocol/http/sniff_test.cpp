/*
 * Runs DetectContentType over a table of inputs and expected media types, covering both hits and
 * near misses. Near misses such as an unterminated tag, or a PDF marker after a space, show which
 * fallback type the data ends up with. The cases are independent of each other, so new ones can be
 * added anywhere in the table.
 */
#include "common/plugin/protocol/http/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace common::plugin::protocol::http {
namespace {

using namespace std::string_literals;

TEST(DetectContentType, FollowsTheSignatureTable) {
  struct Case {
    // Inputs with a zero byte use the s suffix, since a string built from a plain literal stops at
    // the first zero: "text\x00" would lose the very byte that makes it binary.
    std::string data;
    std::string type;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\x04"
  // directly followed by "AIFF" would read the 'A' as part of the escape. The last two cases put a
  // zero at index 512, just outside the window, and at index 511, its last byte.
  const Case cases[] = {
      {"", "text/plain; charset=utf-8"},
      {R"({"requestID":"1","status":"200"})", "text/plain; charset=utf-8"},
      {"caf\xc3\xa9\r\n\t\x0c\x1b", "text/plain; charset=utf-8"},
      {"text\x00"s, "application/octet-stream"},
      {"\x0b", "application/octet-stream"},
      {"\x1f", "application/octet-stream"},
      // HTML: case-insensitive tag after white space, then a space or ">".
      {"<!DOCTYPE html>", "text/html; charset=utf-8"},
      {" \n<HtMl>", "text/html; charset=utf-8"},
      {"<body class=x>", "text/html; charset=utf-8"},
      {"<p>", "text/html; charset=utf-8"},
      {"<!-- c -->", "text/html; charset=utf-8"},
      {"<a", "text/plain; charset=utf-8"},
      {"<abbr>", "text/plain; charset=utf-8"},
      {"<br/>", "text/plain; charset=utf-8"},
      {"\t<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"<?XML", "text/plain; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {" %PDF-1.7", "text/plain; charset=utf-8"},
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xfe\xff\x00h"s, "text/plain; charset=utf-16be"},
      {"\xff\xfeh\x00"s, "text/plain; charset=utf-16le"},
      {"\xef\xbb\xbfhi", "text/plain; charset=utf-8"},
      {"\x00\x00\x01\x00"s, "image/x-icon"},
      {"BMxx", "image/bmp"},
      {"GIF89a..", "image/gif"},
      {"RIFF\x10\x20\x30\x40WEBPVP8 "s, "image/webp"},
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xff\xd8\xff\xe0", "image/jpeg"},
      {"FORM\x01\x02\x03\x04"
       "AIFF"s,
       "audio/aiff"},
      {"ID3\x03", "audio/mpeg"},
      {"OggS\x00\x02"s, "application/ogg"},
      {"MThd\x00\x00\x00\x06"s, "audio/midi"},
      {"RIFF\x00\x00\x00\x00"
       "AVI LIST"s,
       "video/avi"},
      {"RIFF\x24\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {"\x00\x00\x00\x18"
       "ftypisom\x00\x00\x00\x00isommp41"s,
       "video/mp4"},
      // The brand after the major one is its version and is skipped.
      {"\x00\x00\x00\x18"
       "ftypisommp42isomavc1"s,
       "application/octet-stream"},
      {"\x00\x00\x00\x18"
       "ftypisom\x00\x00\x00\x00isomavc1"s,
       "application/octet-stream"},
      {"\x1a\x45\xdf\xa3", "video/webm"},
      {std::string(34, '\x07') + "LP", "application/vnd.ms-fontobject"},
      {"\x00\x01\x00\x00"s, "font/ttf"},
      {"OTTO", "font/otf"},
      {"wOF2", "font/woff2"},
      {"\x1f\x8b\x08\x00"s, "application/x-gzip"},
      {"PK\x03\x04", "application/zip"},
      {"Rar!\x1a\x07\x01\x00"s, "application/x-rar-compressed"},
      {"\x00"
       "asm\x01"s,
       "application/wasm"},
      // Only the first 512 bytes count.
      {std::string(512, 'a') + "\x00"s, "text/plain; charset=utf-8"},
      {std::string(511, 'a') + "\x00"s, "application/octet-stream"},
  };
  for (const auto& c : cases) {
    // A mismatch does not stop the loop, and the printed input tells which case failed.
    EXPECT_EQ(DetectContentType(c.data), c.type) << testing::PrintToString(c.data);
  }
}

}  // namespace
}  // namespace common::plugin::protocol::http
