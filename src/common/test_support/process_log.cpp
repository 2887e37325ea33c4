/*
 * Gives the test binary a process logger that discards its records, and lets a scope redirect them
 * into a stream. Registration happens during static initialization, and gtest runs SetUp before
 * the first test.
 */
#include "common/test_support/process_log.h"

#include <gtest/gtest.h>

#include "common/runtime/logger/logger.h"
#include "common/runtime/logger/writer.h"

namespace common::test_support {

namespace logger = common::runtime::logger;

namespace {

class QuietProcessLogger : public ::testing::Environment {
 public:
  void SetUp() override {
    logger::Config config;
    config.Destination = logger::DestinationDiscard;
    const logger::CreateResult created = logger::Create(config);
    ASSERT_TRUE(created.err.ok()) << created.err.error().Text();
  }
};

[[maybe_unused]] ::testing::Environment* const quietProcessLogger =
    ::testing::AddGlobalTestEnvironment(new QuietProcessLogger);

}  // namespace

CaptureProcessLog::CaptureProcessLog(std::ostream& out) { logger::Get().SetWriter(out); }

// Goes back to discarding, not to the writer in place before, so the end of a nested capture
// silences the outer one too.
CaptureProcessLog::~CaptureProcessLog() { logger::Get().SetWriter(logger::DiscardStream()); }

}  // namespace common::test_support
