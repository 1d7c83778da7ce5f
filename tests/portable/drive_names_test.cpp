// Device paths and backup names, with their bounds.
#include <gtest/gtest.h>

#include <string>

#include "platform/drive_io.h"

TEST(DriveNames, DevicePaths) {
    char path[DRIVE_PATH_SIZE];
    ASSERT_TRUE(DrivePath(0, path, sizeof path));
    EXPECT_STREQ(path, "\\\\.\\PHYSICALDRIVE0");
    ASSERT_TRUE(DrivePath(15, path, sizeof path));
    EXPECT_STREQ(path, "\\\\.\\PHYSICALDRIVE15");
    EXPECT_FALSE(DrivePath(16, path, sizeof path));
    EXPECT_FALSE(DrivePath(0xFFFFFFFFu, path, sizeof path));
    char small[18];  // one short of the terminator of PHYSICALDRIVE0
    EXPECT_FALSE(DrivePath(0, small, sizeof small));
    EXPECT_STREQ(small, "");
}

TEST(DriveNames, BackupStemCutsFiveCharacters) {
    const std::string module = "C:\\tools\\abcdef.exe";
    SetBackupStem(module.c_str(), module.size());
    char path[MODULE_PATH_SIZE];
    ASSERT_TRUE(BackupPath(0, path, sizeof path));
    EXPECT_STREQ(path, "C:\\tools\\abcde0.dat");
    ASSERT_TRUE(BackupPath(12, path, sizeof path));
    EXPECT_STREQ(path, "C:\\tools\\abcde12.dat");
    EXPECT_FALSE(BackupPath(16, path, sizeof path));
}

TEST(DriveNames, NoStemForShortOrCutPaths) {
    char path[MODULE_PATH_SIZE];
    for (const char* module : {"", "a.exe", "C:\\ab"}) {
        SetBackupStem(module, std::string(module).size());
        EXPECT_FALSE(HasBackupStem()) << module;
        EXPECT_FALSE(BackupPath(0, path, sizeof path)) << module;
    }
    SetBackupStem("C:\\abc", 6);
    EXPECT_TRUE(HasBackupStem());
    ASSERT_TRUE(BackupPath(3, path, sizeof path));
    EXPECT_STREQ(path, "C3.dat");

    // A path that filled the whole buffer was cut by the system.
    std::string full(MODULE_PATH_SIZE, 'x');
    SetBackupStem(full.c_str(), full.size());
    EXPECT_FALSE(HasBackupStem());
    std::string longest(MODULE_PATH_SIZE - 1, 'x');
    SetBackupStem(longest.c_str(), longest.size());
    EXPECT_TRUE(HasBackupStem());
}

TEST(DriveNames, BackupNameMustFitWhole) {
    // Stem of 506 characters: "<stem>9.dat" needs 512 with the terminator, "<stem>10.dat" 513.
    std::string module(511, 'y');
    SetBackupStem(module.c_str(), module.size());
    char path[MODULE_PATH_SIZE];
    EXPECT_TRUE(BackupPath(9, path, sizeof path));
    EXPECT_EQ(std::string(path).size(), 511u);
    EXPECT_FALSE(BackupPath(10, path, sizeof path));
    EXPECT_STREQ(path, "");
}
