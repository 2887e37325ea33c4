#include "platform/discard.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_errors.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "common/test_support/test_dir.h"
#include "platform/files.h"
#include "platform/wide.h"
#endif

namespace platform {
namespace {

using std::chrono::milliseconds;

// A call that failed for good, as a step's error tells it: which call ("remove" or
// "open"), on which path, with which code.
struct Failure {
  std::string op;
  std::string path;
  std::uint32_t code = 0;
  bool operator==(const Failure&) const = default;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.op << " " << f.path << " code " << f.code; }

// What a step's status says: nothing for success, else the call, the path and the code
// its error was made of ("remove a.aside1: ..." with the system's code).
std::optional<Failure> described(const common::Status& status) {
  if (status.ok()) return std::nullopt;
  const std::string& text = status.error().Text();
  const size_t space = text.find(' ');
  const size_t colon = text.find(": ", space);
  const std::optional<int> code = SystemCode(status.error());
  if (space == std::string::npos || colon == std::string::npos || !code) return Failure{text, "", 0};
  return Failure{text.substr(0, space), text.substr(space + 1, colon - space - 1), static_cast<std::uint32_t>(*code)};
}

// Windows system error codes as the calls answer them.
constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kNotFound = 2;
constexpr std::uint32_t kDenied = 5;
constexpr std::uint32_t kSharing = 32;
constexpr std::uint32_t kNameTaken = 183;
constexpr std::uint32_t kNoPath = 3;

// Answers each kind of call from its own script; the last answer of a script repeats
// once the script runs out. Pauses move a clock that nothing else moves, and every call
// is noted as "rename A B", "remove A", "create A" or "sleep 10".
class ScriptedSystem {
 public:
  std::map<std::string, std::vector<std::uint32_t>> scripts;
  std::vector<std::string> made;
  milliseconds slept{0};

  discard::Calls Calls() {
    return discard::Calls{
        .rename = [this](const std::string& from,
                         const std::string& to) { return answer("rename", "rename " + from + " " + to); },
        .remove = [this](const std::string& path) { return answer("remove", "remove " + path); },
        .create = [this](const std::string& path) { return answer("create", "create " + path); },
        .asideName = [this](const std::string& path) { return path + ".aside" + std::to_string(++asides_); },
        .now = [this] { return std::chrono::steady_clock::time_point(slept); },
        .sleep =
            [this](milliseconds pause) {
              slept += pause;
              made.push_back("sleep " + std::to_string(pause.count()));
            },
    };
  }

 private:
  std::uint32_t answer(const std::string& kind, std::string call) {
    made.push_back(std::move(call));
    auto& script = scripts[kind];
    const size_t at = used_[kind]++;
    if (script.empty()) return kOk;
    return script[std::min(at, script.size() - 1)];
  }

  std::map<std::string, size_t> used_;
  int asides_ = 0;
};

constexpr milliseconds kPatience{2000};

// A holder that never lets go within the patience: answers the same failure every time.
std::vector<std::string> pausesUntil(milliseconds patience) {
  std::vector<std::string> pauses;
  milliseconds next{10}, spent{0};
  while (spent < patience) {
    const milliseconds pause = std::min(next, patience - spent);
    pauses.push_back("sleep " + std::to_string(pause.count()));
    spent += pause;
    next = std::min(next * 2, milliseconds{200});
  }
  return pauses;
}

// One row of a table: the system's answers by kind of call, the calls made in order and
// the outcome.
struct Case {
  const char* name;
  std::map<std::string, std::vector<std::uint32_t>> scripts;
  std::vector<std::string> calls;
  std::optional<Failure> failure;
};

// Runs each row's script through step ("a", its calls, the patience).
template <typename Step>
void checkCases(const std::vector<Case>& cases, Step step) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSystem system;
    system.scripts = c.scripts;
    EXPECT_EQ(described(step("a", system.Calls(), kPatience)), c.failure);
    EXPECT_EQ(system.made, c.calls);
  }
}

TEST(RemoveHeld, CallsAndOutcomeFollowWhatTheSystemAnswers) {
  const std::vector<Case> cases = {
      {"nobody holds it, or a holder shares delete access: moved aside and deleted",
       {},
       {"rename a a.aside1", "remove a.aside1"},
       std::nullopt},
      {"a holder without delete sharing lets go after two tries",
       {{"rename", {kSharing, kSharing, kOk}}},
       {"rename a a.aside1", "sleep 10", "rename a a.aside2", "sleep 20", "rename a a.aside3", "remove a.aside3"},
       std::nullopt},
      {"the unique name is taken: another is drawn",
       {{"rename", {kNameTaken, kOk}}},
       {"rename a a.aside1", "sleep 10", "rename a a.aside2", "remove a.aside2"},
       std::nullopt},
      {"a missing file is deleted as it is, which says it is missing",
       {{"rename", {kNotFound}}, {"remove", {kNotFound}}},
       {"rename a a.aside1", "remove a"},
       Failure{"remove", "a", kNotFound}},
      {"a rename refused otherwise falls back to the plain delete",
       {{"rename", {kDenied}}},
       {"rename a a.aside1", "remove a"},
       std::nullopt},
      {"the new name opened by a holder that shares nothing is waited for",
       {{"remove", {kSharing, kOk}}},
       {"rename a a.aside1", "remove a.aside1", "sleep 10", "remove a.aside1"},
       std::nullopt},
  };
  checkCases(cases, discard::RemoveHeld);
}

TEST(RemoveHeld, AHolderThatOutlastsThePatienceLeavesTheFileWithTheSharingViolation) {
  ScriptedSystem system;
  system.scripts = {{"rename", {kSharing}}, {"remove", {kSharing}}};
  EXPECT_EQ(described(discard::RemoveHeld("a", system.Calls(), kPatience)), (Failure{"remove", "a", kSharing}));
  EXPECT_EQ(system.slept, kPatience);
  // Every pause is followed by another try, and the last word is the plain delete's.
  std::vector<std::string> expected;
  int aside = 0;
  expected.push_back("rename a a.aside" + std::to_string(++aside));
  for (const std::string& pause : pausesUntil(kPatience)) {
    expected.push_back(pause);
    expected.push_back("rename a a.aside" + std::to_string(++aside));
  }
  expected.push_back("remove a");
  EXPECT_EQ(system.made, expected);
}

TEST(RemoveHeld, ANewNameStillHeldAfterThePatienceIsNamedInTheFailure) {
  ScriptedSystem system;
  system.scripts = {{"remove", {kSharing}}};
  EXPECT_EQ(described(discard::RemoveHeld("a", system.Calls(), kPatience)), (Failure{"remove", "a.aside1", kSharing}));
  EXPECT_EQ(system.slept, kPatience);
  EXPECT_EQ(system.made.front(), "rename a a.aside1");
  EXPECT_EQ(system.made.back(), "remove a.aside1");
}

TEST(CreateHeld, CallsAndOutcomeFollowWhatTheSystemAnswers) {
  const std::vector<Case> cases = {
      {"created or emptied at once, also where a holder shares writing", {}, {"create a"}, std::nullopt},
      {"a holder that shares nothing lets go while the old file is being moved",
       {{"create", {kSharing, kSharing, kOk}}, {"rename", {kSharing, kOk}}},
       {"create a", "rename a a.aside1", "sleep 10", "create a", "rename a a.aside2", "remove a.aside2", "create a"},
       std::nullopt},
      {"a holder that shares delete access: the old file moves aside at once",
       {{"create", {kSharing, kOk}}},
       {"create a", "rename a a.aside1", "remove a.aside1", "create a"},
       std::nullopt},
      {"a moved file that cannot be deleted now stays for a later clearing",
       {{"create", {kSharing, kOk}}, {"remove", {kSharing}}},
       {"create a", "rename a a.aside1", "remove a.aside1", "create a"},
       std::nullopt},
      {"a file whose delete is pending is waited for until it goes",
       {{"create", {kDenied, kDenied, kOk}}, {"rename", {kDenied}}},
       {"create a", "rename a a.aside1", "sleep 10", "create a", "rename a a.aside2", "sleep 20", "create a"},
       std::nullopt},
      {"nothing there to move: the folder's refusal is the answer",
       {{"create", {kDenied}}, {"rename", {kNotFound}}},
       {"create a", "rename a a.aside1", "create a"},
       Failure{"open", "a", kDenied}},
      {"a failure no holder causes is not retried",
       {{"create", {kNoPath}}},
       {"create a"},
       Failure{"open", "a", kNoPath}},
  };
  checkCases(cases, discard::CreateHeld);
}

TEST(CreateHeld, AHolderThatSharesNothingAndOutlastsThePatienceGivesTheCreateError) {
  ScriptedSystem system;
  system.scripts = {{"create", {kSharing}}, {"rename", {kSharing}}};
  EXPECT_EQ(described(discard::CreateHeld("a", system.Calls(), kPatience)), (Failure{"open", "a", kSharing}));
  EXPECT_EQ(system.slept, kPatience);
  EXPECT_EQ(system.made.back(), "rename a a.aside" + std::to_string(pausesUntil(kPatience).size() + 1));
}

TEST(CreateHeld, AFileThatKeepsComingBackEndsAtThePatience) {
  // Another holder opens each new file before it is written: every round moves it and
  // fails again; the pauses bound the rounds.
  ScriptedSystem system;
  system.scripts = {{"create", {kSharing}}};
  EXPECT_EQ(described(discard::CreateHeld("a", system.Calls(), kPatience)), (Failure{"open", "a", kSharing}));
  EXPECT_EQ(system.slept, kPatience);
}

TEST(DiscardedName, IsRecognisedAndNothingElseIs) {
  const std::string made = DiscardedName("AgentFile.tar.gz", 0x0123456789abcdefULL);
  EXPECT_EQ(made, "AgentFile.tar.gz.0123456789abcdef.discarded");
  EXPECT_TRUE(IsDiscardedName("AgentFile.tar.gz", made));
  EXPECT_TRUE(IsDiscardedName("AgentFile.tar.gz", DiscardedName("AgentFile.tar.gz", 0)));
  for (const char* other : {
           "AgentFile.tar.gz",
           "AgentFile.tar.gz.lock",
           "AgentFile.tar.gz.0123456789abcde.discarded",    // a digit short
           "AgentFile.tar.gz.0123456789ABCDEF.discarded",   // not a name it makes
           "AgentFile.tar.gz.0123456789abcdefg.discarded",  // a digit too many
           "AgentFile.tar.gz.0123456789abcdef.discarded.txt",
           "Other.tar.gz.0123456789abcdef.discarded",
           "AgentFile.tar.gz-0123456789abcdef.discarded",
       }) {
    EXPECT_FALSE(IsDiscardedName("AgentFile.tar.gz", other)) << other;
  }
}

#ifdef _WIN32

// The text of a failure, empty for none, so that a failing check shows it.
std::string TextOf(const common::Status& status) { return !status.ok() ? status.error().Text() : ""; }

// Real files held by a handle of this process, opened the way a scanner opens them:
// reading, sharing "r", "rw" or "rwd".
class HeldFileTest : public ::testing::Test {
 protected:
  HeldFileTest() { path_ = ScratchPath("AgentFile.tar.gz"); }
  ~HeldFileTest() override { Release(); }

  std::string ScratchPath(const std::string& name) const { return Utf8(scratch_.Root()) + "\\" + name; }

  void Hold(std::string_view share) {
    ASSERT_TRUE(PathExists(common::test_support::ScratchDir::Write(path_, "archive bytes")));
    DWORD mode = 0;
    for (const char c : share) mode |= c == 'r' ? FILE_SHARE_READ : c == 'w' ? FILE_SHARE_WRITE : FILE_SHARE_DELETE;
    holder_ = CreateFileW(WidenPath(path_).c_str(), GENERIC_READ, mode, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder_, INVALID_HANDLE_VALUE) << GetLastError();
  }
  void Release() {
    if (releaser_.joinable()) releaser_.join();
    if (holder_ != INVALID_HANDLE_VALUE) CloseHandle(holder_);
    holder_ = INVALID_HANDLE_VALUE;
  }
  // Lets go of the file a while after the call that follows has started.
  void ReleaseSoon() {
    releaser_ = std::thread([h = std::exchange(holder_, INVALID_HANDLE_VALUE)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      CloseHandle(h);
    });
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.Root())) {
      names.push_back(Utf8(entry.path().filename()));
    }
    std::ranges::sort(names);
    return names;
  }

  common::test_support::ScratchDir scratch_{"discard"};
  std::string path_;
  HANDLE holder_ = INVALID_HANDLE_VALUE;
  std::thread releaser_;
};

TEST_F(HeldFileTest, AHolderThatSharesDeleteAccessDoesNotKeepTheNameTaken) {
  Hold("rwd");
  EXPECT_EQ(TextOf(DiscardFile(path_)), "");
  EXPECT_FALSE(PathExists(path_));
  auto next = CreateReplacing(path_);
  ASSERT_TRUE(next) << next.error().Text();
  ASSERT_EQ(TextOf(next->Close()), "");
  Release();
  // The moved file goes with its holder's handle; ClearDiscarded takes it where it stays.
  (void)ClearDiscarded(path_);
  EXPECT_EQ(Names(), std::vector<std::string>{"AgentFile.tar.gz"});
}

TEST_F(HeldFileTest, AHolderThatLetsGoWithinThePatienceIsWaitedFor) {
  for (const char* share : {"r", "rw"}) {
    SCOPED_TRACE(share);
    Hold(share);
    ReleaseSoon();
    EXPECT_EQ(TextOf(DiscardFile(path_)), "");
    Release();
    EXPECT_EQ(Names(), std::vector<std::string>{});
  }
}

TEST_F(HeldFileTest, AHolderThatSharesNoDeleteAccessAndStaysKeepsTheFileUnderItsName) {
  for (const char* share : {"r", "rw"}) {
    SCOPED_TRACE(share);
    Hold(share);
    const common::Status err = DiscardFile(path_);
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(SystemCode(err.error()), ERROR_SHARING_VIOLATION) << err.error().Text();
    EXPECT_TRUE(err.error().Text().starts_with("remove " + path_ + ": ")) << err.error().Text();
    EXPECT_EQ(Names(), std::vector<std::string>{"AgentFile.tar.gz"});
    Release();
  }
}

TEST_F(HeldFileTest, TheNextArchiveIsCreatedUnlessTheHolderSharesNeitherWritingNorDeleting) {
  Hold("rw");
  auto emptied = CreateReplacing(path_);
  ASSERT_TRUE(emptied) << emptied.error().Text();
  ASSERT_EQ(TextOf(emptied->Close()), "");
  Release();

  Hold("r");
  const auto refused = CreateReplacing(path_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(SystemCode(refused.error()), ERROR_SHARING_VIOLATION) << refused.error().Text();
  EXPECT_TRUE(refused.error().Text().starts_with("open " + path_ + ": ")) << refused.error().Text();

  ReleaseSoon();
  auto waited = CreateReplacing(path_);
  ASSERT_TRUE(waited) << waited.error().Text();
  ASSERT_EQ(TextOf(waited->Close()), "");
  Release();
  (void)ClearDiscarded(path_);
  EXPECT_EQ(Names(), std::vector<std::string>{"AgentFile.tar.gz"});
}

TEST_F(HeldFileTest, ClearingTakesOnlyTheNamesItMakesAndLeavesHeldOnes) {
  const std::string left = ScratchPath(DiscardedName("AgentFile.tar.gz", 1));
  const std::string held = ScratchPath(DiscardedName("AgentFile.tar.gz", 2));
  for (const std::string& name : {left, held, ScratchPath("AgentFile.tar.gz.lock"), ScratchPath("AgentFile.tar.gz"),
                                  ScratchPath(DiscardedName("Other.tar.gz", 3))}) {
    common::test_support::ScratchDir::Write(name, "x");
  }
  const HANDLE h =
      CreateFileW(WidenPath(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ClearDiscarded(path_), std::vector<std::string>{left});
  CloseHandle(h);
  EXPECT_EQ(Names(), (std::vector<std::string>{"AgentFile.tar.gz", "AgentFile.tar.gz.0000000000000002.discarded",
                                               "AgentFile.tar.gz.lock", "Other.tar.gz.0000000000000003.discarded"}));
}

#endif

}  // namespace
}  // namespace platform
