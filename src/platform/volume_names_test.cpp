#include "platform/volume_names.h"

#include <gtest/gtest.h>

namespace platform::volume {
namespace {

TEST(VolumeNamesTest, GuidVolumeOfAFinalPath) {
  EXPECT_EQ(GuidVolumeOf(R"(\\?\Volume{0b7d}\Orvandelium\a.log)"), R"(\\?\Volume{0b7d}\)");
  EXPECT_EQ(GuidVolumeOf(R"(\\?\Volume{0b7d}\)"), R"(\\?\Volume{0b7d}\)");
  for (const char* other : {R"(\\?\C:\x)", R"(\\?\UNC\host\share\x)", R"(\\?\Volume{0b7d})", R"(C:\Volume{x}\y)", ""})
    EXPECT_EQ(GuidVolumeOf(other), "") << other;
}

TEST(VolumeNamesTest, APlaceIsNamedByItsLetterAndByEveryFolderItsVolumeIsMountedAt) {
  const std::string guid = R"(\\?\Volume{0b7d}\)";
  const std::string longName(300, 'n');
  struct Case {
    std::string dos;
    std::string guidPath;
    std::vector<std::string> mounts;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // A volume with a drive letter only.
      {R"(\\?\C:\Orvandelium\a.log)", guid + R"(Orvandelium\a.log)", {R"(C:\)"}, {R"(C:\Orvandelium\a.log)"}},
      // No letter: a data disk mounted in a folder under the install root.
      {"", guid + R"(logs\d.log)", {R"(C:\Orvandelium\data\)"}, {R"(C:\Orvandelium\data\logs\d.log)"}},
      // The mounted folder itself is the volume's root.
      {"", guid, {R"(C:\Orvandelium\data\)"}, {R"(C:\Orvandelium\data)"}},
      // A letter and two folders: the letter's name first, each name once.
      {R"(\\?\D:\x.log)",
       guid + R"(x.log)",
       {R"(D:\)", R"(C:\Orvandelium\data\)", R"(C:\Mirror\)"},
       {R"(D:\x.log)", R"(C:\Orvandelium\data\x.log)", R"(C:\Mirror\x.log)"}},
      // Neither letter nor folder: the GUID path is all there is.
      {"", guid + R"(x.log)", {}, {guid + R"(x.log)"}},
      // A share has no volume GUID path.
      {R"(\\?\UNC\host\share\x.log)", "", {}, {R"(\\host\share\x.log)"}},
      // Long paths keep their whole length, without the prefix.
      {R"(\\?\C:\Orvandelium\)" + longName,
       guid + R"(Orvandelium\)" + longName,
       {R"(C:\)"},
       {R"(C:\Orvandelium\)" + longName}},
      {"", "", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(LocationNames(c.dos, c.guidPath, c.mounts), c.want) << c.dos << c.guidPath;
}

}  // namespace
}  // namespace platform::volume
