/*
 * Writes regular files as tar entries to a sink, in blocks of 512 bytes. WriteHeader picks a
 * header form by whether name, size, time and mode fit their fields, and puts an extra entry first
 * when a value needs one; Write passes on the data and Close ends the archive. An entry's data
 * must be written in full before the next WriteHeader or Close, whose Flush checks remaining_ and
 * writes the padding_ up to a whole block.
 */
#include "compress/gzip/tar_writer.h"

#include <algorithm>
#include <map>

#include "base/format/format.h"

namespace compress::gzip {

namespace {

constexpr size_t kBlockSize = 512;

// Field offsets and widths of a header block.
struct Field {
  size_t offset;
  size_t width;
};
constexpr Field kName{0, 100};
constexpr Field kMode{100, 8};
constexpr Field kUid{108, 8};
constexpr Field kGid{116, 8};
constexpr Field kSize{124, 12};
constexpr Field kMtime{136, 12};
constexpr Field kChecksum{148, 8};
constexpr Field kTypeFlag{156, 1};
constexpr Field kMagic{257, 6};
constexpr Field kVersion{263, 2};
constexpr Field kDevMajor{329, 8};
constexpr Field kDevMinor{337, 8};

constexpr char kTypeRegular = '0';
constexpr char kTypePaxHeader = 'x';
constexpr char kTypeGnuLongName = 'L';
constexpr std::string_view kGnuLongLink = "././@LongLink";
constexpr std::string_view kPaxFolder = "PaxHeaders.0/";

enum class Form { kUstar, kPax, kGnu };

// One byte of the field is kept free and each octal digit holds 3 bits: width 12 gives 33 bits, so
// sizes up to 8589934591 fit; width 8 gives 21 bits, up to 2097151. The test for 63 bits keeps the
// shift within int64_t.
bool FitsOctal(size_t width, int64_t x) {
  const unsigned bits = static_cast<unsigned>(width - 1) * 3;
  return x >= 0 && (bits >= 63 || x < (int64_t{1} << bits));
}

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Drops every non-ASCII byte, which drops every non-ASCII character of UTF-8 text.
std::string ToAscii(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (static_cast<unsigned char>(c) < 0x80) out += c;
  }
  return out;
}

void PutString(std::string& block, Field f, std::string_view s) {
  block.replace(f.offset, std::min(s.size(), f.width), s.substr(0, f.width));
}

// Zero-padded octal that leaves room for a NUL; a value that does not fit writes 0.
void PutOctal(std::string& block, Field f, int64_t x) {
  if (!FitsOctal(f.width, x)) x = 0;
  std::string digits(f.width - 1, '0');
  // Fills from the right: 420 in a field of width 8 becomes 0000644.
  for (size_t i = digits.size(); i > 0 && x > 0; --i, x >>= 3) digits[i - 1] = static_cast<char>('0' + (x & 7));
  PutString(block, f, digits);
}

// Octal when it fits, else big-endian two's complement with the top bit set.
void PutNumeric(std::string& block, Field f, int64_t x) {
  if (FitsOctal(f.width, x)) {
    PutOctal(block, f, x);
    return;
  }
  auto u = static_cast<uint64_t>(x);
  for (size_t i = f.width; i > 0; --i, u >>= 8) block[f.offset + i - 1] = static_cast<char>(u & 0xff);
  // The top bit tells a reader that the field is binary: 2097152 in a field of width 8 becomes 80
  // 00 00 00 00 20 00 00 in hex.
  block[f.offset] = static_cast<char>(static_cast<unsigned char>(block[f.offset]) | 0x80);
}

// Must come after every other field is set, since the checksum covers the whole block.
void Finish(std::string& block, Form form) {
  if (form == Form::kGnu) {
    PutString(block, kMagic, "ustar ");
    PutString(block, kVersion, std::string_view(" \0", 2));
  } else {
    PutString(block, kMagic, std::string_view("ustar\0", 6));
    PutString(block, kVersion, "00");
  }
  // The sum counts the checksum field itself as eight spaces. It cannot exceed 512 * 255 = 130560,
  // which fits six octal digits.
  PutString(block, kChecksum, "        ");
  unsigned sum = 0;
  for (const char c : block) sum += static_cast<unsigned char>(c);
  PutOctal(block, Field{kChecksum.offset, 7}, sum);
  block[kChecksum.offset + 7] = ' ';
}

// The header of a special entry (pax records, GNU long name) whose data follows it.
std::string SpecialBlock(std::string_view name, char type, size_t size, Form form) {
  std::string block(kBlockSize, '\0');
  std::string cut = ToAscii(name).substr(0, kName.width);
  while (!cut.empty() && cut.back() == '/') cut.pop_back();
  PutString(block, kName, cut);
  PutOctal(block, kMode, 0);
  PutOctal(block, kUid, 0);
  PutOctal(block, kGid, 0);
  PutOctal(block, kSize, static_cast<int64_t>(size));
  PutOctal(block, kMtime, 0);
  block[kTypeFlag.offset] = type;
  Finish(block, form);
  return block;
}

// The header of the entry itself; numbers through `numeric`.
template <typename Numeric>
std::string EntryBlock(std::string_view name, const TarHeader& h, Form form, Numeric numeric) {
  std::string block(kBlockSize, '\0');
  PutString(block, kName, name);
  numeric(block, kMode, h.mode);
  numeric(block, kUid, 0);
  numeric(block, kGid, 0);
  numeric(block, kSize, h.size);
  numeric(block, kMtime, h.mtime);
  block[kTypeFlag.offset] = kTypeRegular;
  numeric(block, kDevMajor, 0);
  numeric(block, kDevMinor, 0);
  Finish(block, form);
  return block;
}

// One "length key=value\n" record; the length counts its own digits.
std::string PaxRecord(std::string_view key, std::string_view value) {
  const size_t body = key.size() + value.size() + 3;
  // A first guess, one short when the length's own digits carry it to another digit: a body of 98
  // gives 100, but the record comes to 101 bytes and is built again with 101.
  size_t size = body + std::to_string(body).size();
  std::string record = std::to_string(size) + " " + std::string(key) + "=" + std::string(value) + "\n";
  if (record.size() != size) {
    size = record.size();
    record = std::to_string(size) + " " + std::string(key) + "=" + std::string(value) + "\n";
  }
  return record;
}

// The bytes up to the next multiple of 512: 700 gives 324, 512 gives 0. The mask works because
// kBlockSize is a power of two.
int64_t Padding(int64_t size) { return (-size) & static_cast<int64_t>(kBlockSize - 1); }

}  // namespace

common::Status TarWriter::Emit(std::string_view data) {
  // Checked before the empty case, so that a call with no data still reports an earlier failure.
  if (!error_.ok()) return error_;
  if (data.empty()) return common::Ok();
  error_ = out_.Write(data);
  return error_;
}

common::Status TarWriter::Flush() {
  if (!error_.ok()) return error_;
  // Not kept in error_: the caller can still write the missing bytes and go on.
  if (remaining_ > 0) return common::Error(common::format::Format("tar: missed writing %d bytes", remaining_));
  const std::string zeros(static_cast<size_t>(padding_), '\0');
  padding_ = 0;
  return Emit(zeros);
}

common::Status TarWriter::WriteBlock(const std::string& block, int64_t size) {
  if (auto err = Emit(block); !err.ok()) return err;
  remaining_ = size;
  padding_ = Padding(size);
  return common::Ok();
}

common::Status TarWriter::WriteHeader(const TarHeader& h) {
  if (closed_) return common::Error(std::string(kWriterClosed));
  if (auto err = Flush(); !err.ok()) return err;

  const bool nameFits = h.name.size() <= kName.width && IsAscii(h.name);
  const bool sizeFits = FitsOctal(kSize.width, h.size);
  const bool timeFits = FitsOctal(kMtime.width, h.mtime);
  Form form = Form::kUstar;
  // The pax branch has no record for the mode, so a mode that does not fit takes the GNU form
  // whatever the other values are.
  if (!FitsOctal(kMode.width, h.mode)) {
    form = Form::kGnu;
  } else if (!nameFits || !sizeFits || !timeFits) {
    form = Form::kPax;
  }

  if (form == Form::kUstar) return WriteBlock(EntryBlock(h.name, h, form, PutOctal), h.size);

  if (form == Form::kPax) {
    std::map<std::string, std::string> records;
    if (!nameFits) records["path"] = h.name;
    if (!sizeFits) records["size"] = std::to_string(h.size);
    if (!timeFits) records["mtime"] = std::to_string(h.mtime);
    std::string data;
    for (const auto& [key, value] : records) data += PaxRecord(key, value);
    const std::string paxName = std::string(kPaxFolder) + h.name;
    if (auto err = WriteBlock(SpecialBlock(paxName, kTypePaxHeader, data.size(), form), 0); !err.ok()) return err;
    // Announces the records as this entry's data, so that Write accepts them and Flush pads them.
    remaining_ = static_cast<int64_t>(data.size());
    padding_ = Padding(remaining_);
    if (auto err = Write(data); !err.ok()) return err;
    if (auto err = Flush(); !err.ok()) return err;
    // The name for a reader that ignores pax records: "é.log" becomes ".log". A size or time that
    // does not fit is written as 0 in this header, and its record holds the value.
    const std::string cut = ToAscii(h.name).substr(0, kName.width);
    return WriteBlock(EntryBlock(cut, h, form, PutOctal), h.size);
  }

  if (h.name.size() > kName.width) {
    // The NUL is part of the data and counts in its size: a name of 150 bytes announces 151.
    const std::string data = h.name + '\0';
    if (auto err = WriteBlock(SpecialBlock(kGnuLongLink, kTypeGnuLongName, data.size(), form), 0); !err.ok())
      return err;
    remaining_ = static_cast<int64_t>(data.size());
    padding_ = Padding(remaining_);
    if (auto err = Write(data); !err.ok()) return err;
    if (auto err = Flush(); !err.ok()) return err;
  }
  return WriteBlock(EntryBlock(std::string_view(h.name).substr(0, kName.width), h, form, PutNumeric), h.size);
}

common::Status TarWriter::Write(std::string_view data) {
  if (closed_) return common::Error(std::string(kWriterClosed));
  // With 10 bytes left in the entry, a call with 15 writes the first 10, brings remaining_ to 0
  // and returns kWriteTooLong.
  const size_t fits = static_cast<size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(data.size())));
  if (auto err = Emit(data.substr(0, fits)); !err.ok()) return err;
  remaining_ -= static_cast<int64_t>(fits);
  if (fits < data.size()) return common::Error(std::string(kWriteTooLong));
  return common::Ok();
}

common::Status TarWriter::Close() {
  if (closed_) return error_;
  if (auto err = Flush(); !err.ok()) return err;
  // Set only after Flush succeeds, so Close can be called again once missing data is written.
  closed_ = true;
  // Two blocks of zeros mark the end of a tar archive.
  return Emit(std::string(2 * kBlockSize, '\0'));
}

}  // namespace compress::gzip
