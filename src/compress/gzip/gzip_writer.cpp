#include "compress/gzip/gzip_writer.h"

namespace compress::gzip {

GzipWriter::GzipWriter(Sink& out, int level)
    : out_(out),
      deflater_(common::gzip::GzipDeflater::Make(level)),
      forward_([this](std::string_view chunk) { return out_.Write(chunk); }) {
  if (!deflater_) error_ = deflater_.error();
}

common::Status GzipWriter::Write(std::string_view data) {
  if (!error_.ok()) return error_;
  if (closed_) return error_ = common::Error("gzip: write after close");
  error_ = deflater_->Write(data, forward_);
  return error_;
}

common::Status GzipWriter::Close() {
  if (!error_.ok()) return error_;
  if (closed_) return common::Ok();
  closed_ = true;
  error_ = deflater_->Finish(forward_);
  return error_;
}

}  // namespace compress::gzip
