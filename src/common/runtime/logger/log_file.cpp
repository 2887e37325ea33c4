/*
 * Appends records to one size-limited file and sets full files aside as time-stamped backups,
 * which a worker thread prunes and compresses. A write opens the file when none is open and
 * rotates it when the record would not fit; both ask the worker for a clean-up pass. fileMutex_
 * guards the open file and its size, workerMutex_ the worker's flags; where both are held,
 * fileMutex_ is taken first. Backups are recognised by their names alone, so the code that writes
 * the stamp and the code that parses it must change together.
 */
#include "common/runtime/logger/log_file.h"

#include <algorithm>
#include <set>
#include <vector>

#include "base/format/format.h"
#include "common/gzip/deflater.h"
#include "platform/files.h"
#include "platform/path_rules.h"

namespace common::runtime::logger {

namespace {

constexpr std::string_view kCompressSuffix = ".gz";
// zlib's default level, and the size of each read of a log file being compressed.
constexpr int kBackupLevel = 6;
constexpr size_t kCompressChunk = 64 * 1024;
constexpr int kNewFolderMode = 0744;
constexpr int kNewFileMode = 0644;
constexpr size_t kStampLength = 23;  // YYYY-MM-DDThh-mm-ss.mmm

namespace path = platform::path;

// A log file name split at the dot of its extension: "a.exe.log" -> "a.exe", ".log".
struct NameParts {
  std::string folder;  // as written before the name, its separator included; "" for none
  std::string prefix;
  std::string ext;
};

NameParts SplitName(std::string_view logPath) {
  const auto [folder, name] = path::Split(logPath, path::kHostStyle);
  // The dot is looked for in the name only, so a dot in a folder is not taken for an extension.
  // Without one, npos makes the prefix the whole name.
  const size_t dot = name.rfind('.');
  NameParts parts;
  parts.folder = std::string(folder);
  parts.prefix = std::string(name.substr(0, dot));
  parts.ext = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
  return parts;
}

std::string Stamp(Moment moment) {
  // Rounding down to the day keeps the time of day from going negative for moments before 1970.
  // Milliseconds are cut, not rounded, so 14:07:09.123456 ends in 14-07-09.123, and each field has
  // a fixed width because ParseStamp reads by position.
  const auto day = std::chrono::floor<std::chrono::days>(moment);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss<std::chrono::nanoseconds> time(moment - day);
  std::string out;
  itoa(out, static_cast<int>(date.year()), 4);
  out += '-';
  itoa(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  itoa(out, static_cast<unsigned>(date.day()), 2);
  out += 'T';
  itoa(out, time.hours().count(), 2);
  out += '-';
  itoa(out, time.minutes().count(), 2);
  out += '-';
  itoa(out, time.seconds().count(), 2);
  out += '.';
  itoa(out, std::chrono::duration_cast<std::chrono::milliseconds>(time.subseconds()).count(), 3);
  return out;
}

// Reads digits [pos, pos+n) of text as a number, or -1 when one is not a digit.
int Digits(std::string_view text, size_t pos, size_t n) {
  // The caller must make sure that pos + n lies within the text; ParseStamp does so by its length
  // check.
  int value = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Parses a backup time stamp; nothing when the text is not a valid one.
std::optional<Moment> ParseStamp(std::string_view text) {
  if (text.size() != kStampLength) return std::nullopt;
  for (const auto& [pos, c] : {std::pair<size_t, char>{4, '-'}, {7, '-'}, {10, 'T'}, {13, '-'}, {16, '-'}, {19, '.'}}) {
    if (text[pos] != c) return std::nullopt;
  }
  const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  const int milli = Digits(text, 20, 3);
  // Month and day need only be digits here, as -1 must not reach the unsigned casts below. Their
  // ranges are left to date.ok(), which turns down 2019-02-30.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59 || milli < 0) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  return Moment(std::chrono::sys_days(date)) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second) + std::chrono::milliseconds(milli);
}

// The time stamp of a backup name, or nothing when the name is not one of a backup.
std::optional<Moment> BackupTime(std::string_view name, const NameParts& parts, std::string_view ext) {
  // For app.exe.log the head is "app.exe-", and of "app.exe-2019-03-05T14-07-09.123.log" the 23
  // characters between head and extension remain. The size test keeps the two from overlapping, so
  // the length given to substr cannot wrap.
  const std::string head = parts.prefix + "-";
  if (name.size() < head.size() + ext.size() || !name.starts_with(head) || !name.ends_with(ext)) {
    return std::nullopt;
  }
  return ParseStamp(name.substr(head.size(), name.size() - head.size() - ext.size()));
}

// A backup found in the log's folder. The time comes from the name, not from the file system, so
// copying or touching a backup does not change its age.
struct Backup {
  std::string path;
  std::string name;
  Moment time;
};

}  // namespace

std::string BackupName(std::string_view path, Moment moment) {
  // The folder is put back as it was written, so the backup lies beside the log file, where
  // cleanupPass looks for it.
  const NameParts parts = SplitName(path);
  return parts.folder + parts.prefix + "-" + Stamp(moment) + parts.ext;
}

common::Status GzipFile(const std::string& source, const std::string& target) {
  // Both early returns come before the target is touched: a source that is missing or cannot be
  // opened leaves an existing target alone.
  const common::Result<int> mode = platform::FileMode(source);
  if (!mode) return common::Error(common::format::Format("failed to stat log file: %s", mode.error()));
  auto in = platform::File::Open(source, platform::Access::kRead);
  if (!in) return common::Error(common::format::Format("failed to open log file: %s", source));

  const auto fail = [&](std::string text) {
    platform::RemoveFile(target).IgnoreError(
        "the half-made copy goes where it can; the compression's failure is the one told");
    return common::Status(common::Error(std::move(text)));
  };

  auto out = platform::File::Open(target, platform::Access::kCreate);
  if (!out) return fail(common::format::Format("failed to open compressed log file: %s", target));
  platform::SetFileMode(target, *mode).IgnoreError("the copy keeps the log file's mode where the system allows it");

  // zlib's own header, as the backups have always had.
  auto deflater = gzip::GzipDeflater::Make(kBackupLevel, gzip::OsField::kZlibs);
  const gzip::Output write = [&out](std::string_view piece) { return out->Write(piece); };
  // One status carries the whole run: a deflater that could not be made skips the loop, and a
  // failed read or write ends it.
  common::Status failed = deflater ? common::Ok() : common::Status(deflater.error());
  std::vector<char> buffer(kCompressChunk);
  while (failed.ok()) {
    const common::Result<size_t> got = in->Read(buffer.data(), buffer.size());
    if (!got) {
      failed = got.error();
    } else if (*got == 0) {
      // Zero bytes read means the end of the source; the gzip stream is complete only after
      // Finish.
      failed = deflater->Finish(write);
      break;
    } else {
      failed = deflater->Write(std::string_view(buffer.data(), *got), write);
    }
  }
  // The target is closed on success and failure alike, before fail removes it or the source is
  // deleted. An error on closing counts only when nothing failed earlier, so the first cause is
  // reported.
  if (const common::Status closed = out->Close(); failed.ok()) failed = closed;
  if (!failed.ok()) return fail(common::format::Format("failed to compress log file: %s: %s", source, failed.error()));
  in->Close().IgnoreError("the log file was only read, and is deleted next");
  // When the source cannot be removed, the finished target stays beside it. cleanupPass counts
  // such a pair as one backup and compresses the plain form again on its next pass.
  if (!platform::RemoveFile(source).ok()) {
    return common::Error(common::format::Format("failed to delete log file: %s", source));
  }
  return common::Ok();
}

LogFile::LogFile(Options options) : options_(std::move(options)) {}

// Close joins the worker while the members it uses still exist; destroying a std::thread that is
// still joinable would end the program.
LogFile::~LogFile() { Close().IgnoreError("a log file that goes away has no one left to tell"); }

Moment LogFile::currentTime() const {
  // The clock is read by writers in openNew and by the worker in cleanupPass, so a supplied one
  // must bear calls from several threads.
  if (options_.now) return options_.now();
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

common::Status LogFile::Write(std::string_view bytes) {
  const std::lock_guard lock(fileMutex_);
  const auto length = static_cast<int64_t>(bytes.size());
  // Refused before anything is opened, so an oversized record creates neither file nor folder and
  // causes no rotation.
  if (length > options_.maxBytes) {
    return common::Error(
        common::format::Format("write length %d exceeds maximum file size %d", length, options_.maxBytes));
  }
  // The two paths treat the limit differently. With a limit of 100, an open file of 90 bytes still
  // takes 10 more, while the same sum met on opening rotates first.
  if (!file_) {
    if (auto err = openExistingOrNew(bytes.size()); !err.ok()) return err;
  } else if (size_ + length > options_.maxBytes) {
    if (auto err = rotate(); !err.ok()) return err;
  }
  if (!file_->Write(bytes).ok()) {
    return common::Error(common::format::Format("write to log file %s failed", options_.path));
  }
  size_ += length;
  return common::Ok();
}

common::Status LogFile::Close() {
  const std::lock_guard lock(fileMutex_);
  // Stopping the worker under fileMutex_ keeps writers from starting a new one meanwhile. The join
  // cannot block on that mutex, as the clean-up loop does not take it. It comes before the file
  // check because a worker may run even when opening the file failed.
  stopWorker();
  if (!file_) return common::Ok();
  const common::Status closed = file_->Close();
  file_.reset();
  if (!closed.ok()) return common::Error(common::format::Format("closing log file %s failed", options_.path));
  return common::Ok();
}

bool LogFile::IsOpen() {
  const std::lock_guard lock(fileMutex_);
  return file_.has_value();
}

common::Status LogFile::openExistingOrNew(size_t length) {
  // Asked for even when no rotation follows, so backups left by an earlier run are pruned and
  // compressed too.
  requestCleanup();
  const common::Result<std::uint64_t> existing = platform::FileSize(options_.path);
  if (!existing) return openNew();
  // With a limit of 10, 5 bytes and a record of 4 are appended to, while 6 and 4 reach the limit
  // and rotate.
  if (static_cast<int64_t>(*existing + length) >= options_.maxBytes) return rotate();
  auto opened = platform::File::Open(options_.path, platform::Access::kAppend);
  // A file that exists but cannot be appended to is renamed to a backup by openNew.
  if (!opened) return openNew();
  file_.emplace(std::move(*opened));
  size_ = static_cast<int64_t>(*existing);
  return common::Ok();
}

common::Status LogFile::openNew() {
  if (auto err = platform::MakeFolders(std::string(path::FolderOf(options_.path, path::kHostStyle)), kNewFolderMode,
                                       platform::FolderMode::kExact);
      !err.ok()) {
    return common::Error(common::format::Format("can't make directories for new logfile: %s", err.error()));
  }
  int mode = kNewFileMode;
  // A readable mode also tells that an old file is there. It must be read before the rename, after
  // which the path names nothing.
  if (const common::Result<int> existing = platform::FileMode(options_.path)) {
    mode = *existing;
    if (auto err = platform::RenameFile(options_.path, BackupName(options_.path, currentTime())); !err.ok()) {
      return common::Error(common::format::Format("can't rename log file: %s", err.error()));
    }
  }
  auto created = platform::File::Open(options_.path, platform::Access::kCreate);
  if (!created) return common::Error(common::format::Format("can't open new logfile: %s", options_.path));
  file_.emplace(std::move(*created));
  platform::SetFileMode(options_.path, mode)
      .IgnoreError("the new log file keeps the old one's mode where the system allows it");
  size_ = 0;
  return common::Ok();
}

common::Status LogFile::rotate() {
  // There is no open file when the call comes from openExistingOrNew. If openNew fails, file_
  // stays empty and the next Write tries to open again.
  if (file_) {
    file_->Close().IgnoreError("the full log file is set aside; writing goes on in a new one");
    file_.reset();
  }
  if (auto err = openNew(); !err.ok()) return err;
  // Asked for after the rename, so the pass finds the new backup in the folder.
  requestCleanup();
  return common::Ok();
}

void LogFile::requestCleanup() {
  const std::lock_guard lock(workerMutex_);
  // A flag, not a count: requests made while one is pending merge into a single pass. A newly
  // started worker needs no wake-up, since it tests the flag before it waits.
  pending_ = true;
  if (!worker_.joinable()) {
    worker_ = std::thread([this] { cleanupLoop(); });
    return;
  }
  wake_.notify_one();
}

void LogFile::stopWorker() {
  {
    const std::lock_guard lock(workerMutex_);
    if (!worker_.joinable()) return;
    stop_ = true;
  }
  // The lock is released by now because the worker needs workerMutex_ to finish. Afterwards stop_
  // is cleared, or a worker started by a later Write would end after its first pass.
  wake_.notify_one();
  worker_.join();
  const std::lock_guard lock(workerMutex_);
  stop_ = false;
}

void LogFile::WaitForCleanup() {
  std::unique_lock lock(workerMutex_);
  // pending_ covers the time before the worker takes up a request, running_ the pass itself,
  // during which the mutex is free.
  idle_.wait(lock, [this] { return !pending_ && !running_; });
}

void LogFile::cleanupLoop() {
  std::unique_lock lock(workerMutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stop_; });
    // A pending request wins over stop_, so the last one before Close is still served.
    if (!pending_) break;
    // Requests made from here on ask for one more pass; those made before are served.
    pending_ = false;
    running_ = true;
    // The pass runs unlocked so that a writer asking for clean-up does not wait for files to be
    // compressed.
    lock.unlock();
    cleanupPass();
    lock.lock();
    running_ = false;
    idle_.notify_all();
  }
}

void LogFile::cleanupPass() {
  const NameParts parts = SplitName(options_.path);
  const std::string gzExt = parts.ext + std::string(kCompressSuffix);

  std::vector<Backup> backups;
  auto entries = platform::ListFolder(parts.folder.empty() ? std::string(".") : parts.folder);
  if (!entries) return;
  for (platform::FolderEntry& entry : *entries) {
    if (entry.folder) continue;
    auto time = BackupTime(entry.name, parts, parts.ext);
    if (!time) time = BackupTime(entry.name, parts, gzExt);
    // Braced initialisers are evaluated from left to right, so the path is built before the name
    // is moved away.
    if (time) backups.push_back(Backup{parts.folder + entry.name, std::move(entry.name), *time});
  }
  // Newest first; names order backups of one time, whatever order the folder lists.
  std::sort(backups.begin(), backups.end(),
            [](const Backup& a, const Backup& b) { return a.time != b.time ? a.time > b.time : a.name < b.name; });

  std::vector<Backup> remaining;
  std::vector<Backup> removed;
  if (options_.maxBackups > 0) {
    // Holds names without .gz, so both forms of a backup count once. With maxBackups 2 and the
    // list b1, b1.gz, b2, b3, the size goes 1, 1, 2, 3 and only b3 is removed.
    std::set<std::string> kept;
    for (Backup& backup : backups) {
      std::string_view base = backup.name;
      if (base.ends_with(kCompressSuffix)) base.remove_suffix(kCompressSuffix.size());
      kept.emplace(base);
      if (kept.size() > static_cast<size_t>(options_.maxBackups)) {
        removed.push_back(std::move(backup));
      } else {
        remaining.push_back(std::move(backup));
      }
    }
  } else {
    remaining = std::move(backups);
  }
  if (options_.maxAgeDays > 0) {
    const Moment cutoff = currentTime() - std::chrono::days(options_.maxAgeDays);
    std::vector<Backup> young;
    for (Backup& backup : remaining) {
      // A backup stamped exactly at the cutoff stays.
      if (backup.time < cutoff) {
        removed.push_back(std::move(backup));
      } else {
        young.push_back(std::move(backup));
      }
    }
    remaining = std::move(young);
  }
  for (const Backup& backup : removed) {
    platform::RemoveFile(backup.path).IgnoreError("a backup that stays is removed at the next clean-up");
  }
  if (!options_.compress) return;
  for (const Backup& backup : remaining) {
    if (backup.name.ends_with(kCompressSuffix)) continue;
    GzipFile(backup.path, backup.path + std::string(kCompressSuffix))
        .IgnoreError("a backup that cannot be compressed stays as it is");
  }
}

}  // namespace common::runtime::logger
