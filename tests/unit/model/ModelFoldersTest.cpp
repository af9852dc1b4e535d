/*
 * Checks that the model's default firmware and configuration folders lie under the data folder set
 * by the fixture, and that asking for them leaves them existing.
 */
#include <string>

#include "ModelTestSupport.h"
#include "platform/UserFolders.h"

namespace {

TEST_F(ModelTest, DefaultFoldersLiveInTheUsersDataFolder) {
    const std::string firmware = model->GetDefaultFirmwareFolder();
    const std::string configuration = model->GetDefaultConfigurationFolder();
    EXPECT_EQ(firmware, home + "/data/Ulvanter/J3 Firmware");
    EXPECT_EQ(configuration, home + "/data/Ulvanter/J3 Configuration");
    EXPECT_TRUE(IsDirectory(firmware));
    EXPECT_TRUE(IsDirectory(configuration));
}

}  // namespace
