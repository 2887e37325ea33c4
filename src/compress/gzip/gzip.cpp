#include "compress/gzip/gzip.h"

#include <algorithm>
#include <memory>

#include "common/runtime/logger/logger.h"
#include "compress/gzip/background_sink.h"
#include "compress/gzip/gzip_writer.h"
#include "platform/discard.h"
#include "platform/file.h"
#include "platform/files.h"
#include "platform/path_rules.h"
#include "platform/real_path.h"

namespace compress::gzip {

namespace {

using platform::File;
using platform::FileInfo;

constexpr size_t kCopyChunk = 64 * 1024;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

// Whole seconds, halves rounded up.
int64_t RoundedSeconds(const FileInfo& info) {
  return info.mtimeSeconds + (info.mtimeNanos >= kNanosPerSecond / 2 ? 1 : 0);
}

namespace logger = common::runtime::logger;

// The archive file as the gzip stream's sink.
class FileSink : public Sink {
 public:
  explicit FileSink(File& file) : file_(file) {}
  common::Status Write(std::string_view data) override { return file_.Write(data); }

 private:
  File& file_;
};

// A source on the host's file system.
class HostSource : public SourceFile {
 public:
  explicit HostSource(File file) : file_(std::move(file)) {}
  common::Result<FileInfo> Stat() const override { return file_.Stat(); }
  common::Result<std::vector<std::string>> FinalPaths() const override { return file_.FinalPaths(); }
  common::Result<size_t> Read(char* data, size_t size) override { return file_.Read(data, size); }
  common::Status Close() override { return file_.Close(); }

 private:
  File file_;
};

// Opens the host's sources through the folder that holds them, kept open while the
// sources that follow lie in it too: a file opens by its name there and knows where it
// lies from the folder. What cannot open that way (a link, a socket, a missing file, a
// path without a folder) opens by its whole path, and its failure is that open's.
class HostOpener {
 public:
  common::Result<std::unique_ptr<SourceFile>> Open(const std::string& path) {
    const auto [folder, name] = platform::path::Split(path, platform::path::kHostStyle);
    if (!folder.empty() && !name.empty() && name != "." && name != "..") {
      // A folder that would not open is not tried again for the sources after it.
      if (folder != folderPath_) {
        folderPath_ = folder;
        auto opened = platform::Folder::Open(folderPath_);
        folder_ = opened ? std::optional(std::move(*opened)) : std::nullopt;
      }
      if (folder_) {
        if (auto file = folder_->OpenEntry(name, path, platform::Access::kReadNoWait)) return Wrap(std::move(*file));
      }
    }
    auto file = File::Open(path, platform::Access::kReadNoWait);
    if (!file) return common::Fail(file.error());
    return Wrap(std::move(*file));
  }

 private:
  static std::unique_ptr<SourceFile> Wrap(File file) { return std::make_unique<HostSource>(std::move(file)); }

  std::string folderPath_;
  std::optional<platform::Folder> folder_;
};

// What adding files needs beyond the tar stream: the check, the way sources open and
// one copy buffer for all of them.
struct Sources {
  const SourceCheck& check;
  SourceOpener open;
  // Not zeroed: a copy of a small file would otherwise clear the whole chunk first.
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kCopyChunk);
};

// Copies exactly the size the entry's header announced. A file that grew meanwhile is
// cut there (the rest goes with the next upload); one that shrank is padded with zero
// bytes, so the archive always reads back. Either is logged as a warning naming the
// file and the difference.
common::Status CopyContents(SourceFile& in, TarWriter& tar, const std::string& path, int64_t size,
                            const std::unique_ptr<char[]>& buffer) {
  int64_t left = size;
  int64_t past = 0;    // bytes read beyond the announced size
  bool atEnd = false;  // the last read came back short: the file ended there
  while (left > 0) {
    // One byte more than the entry still takes, so that a small file's one read also
    // tells whether the file goes on.
    const auto want = static_cast<size_t>(std::min<int64_t>(left + 1, kCopyChunk));
    const auto n = in.Read(buffer.get(), want);
    if (!n) return n.error();
    if (*n == 0) break;
    const auto take = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(*n)));
    if (auto err = tar.Write(std::string_view(buffer.get(), take)); !err.ok()) return err;
    left -= static_cast<int64_t>(take);
    past = static_cast<int64_t>(*n - take);
    atEnd = *n < want;
  }
  if (left > 0) {
    logger::Get().Warn(logger::currentTransactionID, kShrankFormat, logger::kFileError, path, left, size);
    std::fill_n(buffer.get(), kCopyChunk, '\0');
    while (left > 0) {
      const auto n = static_cast<size_t>(std::min<int64_t>(left, kCopyChunk));
      if (auto err = tar.Write(std::string_view(buffer.get(), n)); !err.ok()) return err;
      left -= static_cast<int64_t>(n);
    }
    return common::Ok();
  }
  if (past == 0 && !atEnd) {
    // The copy ended on a full read: one byte past the announced size tells whether
    // the file grew.
    const auto more = in.Read(buffer.get(), 1);
    if (!more) return more.error();
    past = static_cast<int64_t>(*more);
  }
  if (past == 0) return common::Ok();
  // Its size now says by how much, at least.
  const auto now = in.Stat();
  const int64_t growth = now && now->size > size ? now->size - size : past;
  logger::Get().Warn(logger::currentTransactionID, kGrewFormat, logger::kFileError, path, growth, size);
  return common::Ok();
}

void LeaveOut(const std::string& path, std::string_view reason) {
  logger::Get().Error(logger::currentTransactionID, logger::kFileError, model::kLeftOutFormat, path, reason);
}

// Why the open file must not be read, if it must not: told from what it reported of
// itself and, for a file, from where it really lies.
std::optional<SourceRefusal> Refusal(const SourceFile& in, const FileInfo& info, const std::string& path,
                                     const SourceCheck& check) {
  if (platform::IsSpecial(info.kind)) return SourceRefusal{.reason = model::SpecialFileReason(info.kind)};
  if (!check) return std::nullopt;
  const auto finalPaths = in.FinalPaths();
  if (!finalPaths) return SourceRefusal{.reason = "its real location cannot be read: " + finalPaths.error().Text()};
  std::optional<SourceRefusal> first;
  for (const std::string& finalPath : *finalPaths) {
    auto refusal = check(path, finalPath);
    if (!refusal) return std::nullopt;
    if (!first) first = std::move(refusal);
  }
  return first;
}

// Appends the file at path as one entry: header from what the open file reports, then
// exactly the size it announced, in fixed-size chunks. A file that grew since is cut at
// that size, one that shrank is padded with zero bytes; both are logged as warnings
// (kGrewFormat, kShrankFormat). A pipe, socket or device is never read, and a file the
// check refuses is not read either: both are left out, logged unless the refusal is
// quiet, and no error is returned. archived says whether an entry was started.
common::Status addFile(TarWriter& tar, const std::string& path, Sources& sources, bool* archived) {
  if (archived) *archived = false;
  // One open serves every look at the source: a pipe or device opens without waiting
  // (and without becoming a terminal), so what it is shows before anything is read.
  auto in = sources.open(path);
  if (!in) {
    // A socket cannot be opened at all; one put where a file was is left out as any
    // other special file is.
    if (const auto where = platform::Locate(path); where && platform::IsSpecial(where->kind)) {
      LeaveOut(path, model::SpecialFileReason(where->kind));
      return common::Ok();
    }
    return in.error();
  }
  SourceFile& source = **in;
  const auto info = source.Stat();
  if (!info) return info.error();
  if (const auto refusal = Refusal(source, *info, path, sources.check)) {
    if (!refusal->quiet) LeaveOut(path, refusal->reason);
    return source.Close();
  }
  TarHeader header;
  header.name = platform::path::Base(path, platform::path::kHostStyle);
  header.size = info->size;
  header.mode = info->mode;
  header.mtime = RoundedSeconds(*info);
  if (auto err = tar.WriteHeader(header); !err.ok()) return err;
  if (archived) *archived = true;
  if (auto err = CopyContents(source, tar, path, header.size, sources.buffer); !err.ok()) return err;
  return source.Close();
}

}  // namespace

SourceOpener HostSources() {
  auto opener = std::make_shared<HostOpener>();
  return [opener](const std::string& path) { return opener->Open(path); };
}

common::Status Impl::ZipFiles(const std::string& archivePath, const std::vector<std::string>& files) {
  // An earlier archive that another program still holds does not stand in the way.
  auto file = platform::CreateReplacing(archivePath);
  if (!file) return file.error();
  FileSink sink(*file);
  GzipWriter gzip(sink);
  // Compression and the archive's writes run beside the reading of the sources. The
  // thread is handed whole compression blocks, which the writer compresses where they
  // lie: no second copy, and one hand-over per block (a wait under wine costs a call
  // to its server). One block waits at most: memory stays within six blocks (the gzip
  // writer holds one compressed block for the next).
  BackgroundSink background(gzip, GzipWriter::kBlockSize, 1);
  TarWriter tar(background);

  common::Status result = common::Ok();
  bool anyArchived = false;
  Sources sources{check_, open_ ? open_ : HostSources()};
  for (const std::string& path : files) {
    bool archived = false;
    result = addFile(tar, path, sources, &archived);
    anyArchived = anyArchived || archived;
    if (!result.ok()) break;
  }
  // Every file left out: an empty archive must not go on as if it held the task's files.
  const bool allLeftOut = result.ok() && !anyArchived && !files.empty();
  if (allLeftOut) result = common::Error(std::string(model::kFileNotFound));
  // The closings run in this order on every exit; the first failure among them counts
  // when the entries went well.
  const common::Status tarEnd = tar.Close();
  const common::Status backgroundEnd = background.Close();
  const common::Status gzipEnd = gzip.Close();
  const common::Status fileEnd = file->Close();
  // It holds nothing of the task's, so nothing is left behind (the error says why).
  if (allLeftOut) platform::RemoveFile(archivePath).IgnoreError("the answer already says that no file was taken");
  if (!result.ok()) return result;
  if (!tarEnd.ok()) return tarEnd;
  if (!backgroundEnd.ok()) return backgroundEnd;
  if (!gzipEnd.ok()) return gzipEnd;
  return fileEnd;
}

}  // namespace compress::gzip
