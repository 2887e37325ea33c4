// The strict JSON reader: reads one JSON value from a text or a file into a record and
// reports every failure as a coded exception (common/exception), so that callers can
// tell the failures apart by code:
//
//   upload::https::UploadDetails details;
//   if (common::Status err = common::json::ReadString(&details, body)) {
//     // err->Text() is one of the codes below; "%+v" shows the decoder's error inside.
//   }
//
// The checks run in this order; the first failing one decides the code:
//   ReadString  "JSONBlankString"                    the text is empty (blanks are not)
//   ReadFile    "JSONEmptyFilePath"                  the path is empty
//               "JSONFileNotFound"                   the file or a folder on its path is missing
//               "JSONFilePermissionDenied"           access is denied
//               "JSONInvalidFilePathOrUnableToRead"  any other reading failure
//   Deserialize "JSONNotAPointerOrNil"               the target is null
//               "JSONInvalidStream"                  only blanks, or the first non-blank
//                                                    character is "]" or "}"
//               "JSONFailedToDeserialize"            the first value is malformed,
//                                                    incomplete or does not fit the target
// The three reading failures wrap the system's error, "JSONFailedToDeserialize" wraps the
// decoder's error (record.h, value.h); the others wrap nothing. Only the first value is
// read: what follows it is not looked at. Records map by the rules of record.h.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "common/json/record.h"
#include "common/json/value.h"

namespace common::json {

inline constexpr std::string_view kJSONBlankString = "JSONBlankString";
inline constexpr std::string_view kJSONEmptyFilePath = "JSONEmptyFilePath";
inline constexpr std::string_view kJSONFileNotFound = "JSONFileNotFound";
inline constexpr std::string_view kJSONFilePermissionDenied = "JSONFilePermissionDenied";
inline constexpr std::string_view kJSONInvalidFilePathOrUnableToRead = "JSONInvalidFilePathOrUnableToRead";
inline constexpr std::string_view kJSONNotAPointerOrNil = "JSONNotAPointerOrNil";
inline constexpr std::string_view kJSONInvalidStream = "JSONInvalidStream";
inline constexpr std::string_view kJSONFailedToDeserialize = "JSONFailedToDeserialize";

// The value a read fills: a pointer to any type that record.h can decode, or null.
class Target {
 public:
  Target(std::nullptr_t) {}  // NOLINT: a null target is a value the reader reports
  template <typename T>
  Target(T* target)  // NOLINT: implicit, so that callers pass &record
      : ptr_(target), decode_(target == nullptr ? nullptr : &DecodeErased<T>) {}

  bool IsNull() const { return ptr_ == nullptr; }
  // Maps the value onto the target (which must not be null).
  Status DecodeFrom(const Value& value) const { return decode_(ptr_, value); }

 private:
  template <typename T>
  static Status DecodeErased(void* target, const Value& value) {
    return DecodeValue(value, *static_cast<T*>(target));
  }

  void* ptr_ = nullptr;
  Status (*decode_)(void*, const Value&) = nullptr;
};

// The reader's operations as an interface, for callers that take a reader as a
// collaborator.
class DeserializerJSON {
 public:
  virtual ~DeserializerJSON() = default;
  virtual Status ReadFile(Target target, const std::string& path) const = 0;
  virtual Status ReadString(Target target, std::string_view text) const = 0;
};

// The reader; it has no state, any instance serves.
class deserializerJSONImpl final : public DeserializerJSON {
 public:
  Status ReadFile(Target target, const std::string& path) const override;
  Status ReadString(Target target, std::string_view text) const override;
};

// Reads the first JSON value of the text into the target.
Status ReadString(Target target, std::string_view text);
// Reads the first JSON value of the file's bytes into the target.
Status ReadFile(Target target, const std::string& path);
// Reads the first JSON value of the bytes into the target.
Status Deserialize(Target target, std::string_view bytes);
// Reads the stream to its end, then as Deserialize above.
Status Deserialize(Target target, std::istream& stream);
// None for a non-null target, else "JSONNotAPointerOrNil".
Status isValidObject(Target target);
// For a system error on a path: (true, "JSONFileNotFound") when the file or its path
// does not exist, (true, "JSONFilePermissionDenied") when access was denied, checked in
// that order; (false, "") for any other error.
std::pair<bool, std::string> GetOsErrorMessage(const Error& err);

}  // namespace common::json
