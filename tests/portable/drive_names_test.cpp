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

namespace {

std::u16string Backup(unsigned n) {
    char16_t path[MODULE_PATH_SIZE];
    if (!BackupPath(n, path, MODULE_PATH_SIZE)) return u"(none)";
    return path;
}

void UseModule(const std::u16string& module) { SetBackupStem(module.c_str(), module.size()); }

}  // namespace

// The stem rule counts UTF-16 code units, never bytes: a name that ends in a character of two or
// three UTF-8 bytes (one unit) loses that character and no more, and drives 0 and 1 get names of
// their own.
TEST(DriveNames, BackupStemCutsFiveCharacters) {
    struct Case {
        const char16_t* module;
        const char16_t* drive0;
        const char16_t* drive12;
    };
    const Case cases[] = {
        {u"C:\\tools\\abcdef.exe", u"C:\\tools\\abcde0.dat", u"C:\\tools\\abcde12.dat"},
        // é: two UTF-8 bytes, one unit.
        {u"C:\\Donn\u00e9es\\r\u00e9sum\u00e9.exe", u"C:\\Donn\u00e9es\\r\u00e9sum0.dat",
         u"C:\\Donn\u00e9es\\r\u00e9sum12.dat"},
        // Katakana: three UTF-8 bytes each, one unit each.
        {u"C:\\\u30c7\u30fc\u30bf\\\u30e2\u30eb\u30f4\u30a1\u30f3.exe",
         u"C:\\\u30c7\u30fc\u30bf\\\u30e2\u30eb\u30f4\u30a10.dat",
         u"C:\\\u30c7\u30fc\u30bf\\\u30e2\u30eb\u30f4\u30a112.dat"},
        // A character outside the basic plane is two units; both go, never half of it.
        {u"C:\\x\\ab\U0001D11E.exe", u"C:\\x\\ab0.dat", u"C:\\x\\ab12.dat"},
        // A pair before the last character stays whole.
        {u"C:\\x\\\U0001D11Eb.exe", u"C:\\x\\\U0001D11E0.dat", u"C:\\x\\\U0001D11E12.dat"},
        {u"C:\\abc", u"C0.dat", u"C12.dat"},
    };
    for (const Case& c : cases) {
        UseModule(c.module);
        EXPECT_TRUE(HasBackupStem());
        EXPECT_EQ(Backup(0), c.drive0);
        EXPECT_EQ(Backup(12), c.drive12);
        EXPECT_NE(Backup(0), Backup(1));
        EXPECT_EQ(Backup(16), u"(none)");
    }
}

TEST(DriveNames, NoStemForShortOrCutPaths) {
    // Five units or fewer; and a single character of two units before ".exe", which would leave
    // an empty stem.
    for (const char16_t* module : {u"", u"a.exe", u"C:\\ab", u"\U0001D11E.exe"}) {
        UseModule(module);
        EXPECT_FALSE(HasBackupStem());
        EXPECT_EQ(Backup(0), u"(none)");
    }
    UseModule(u"a.exe");
    char16_t path[MODULE_PATH_SIZE];
    path[0] = u'x';
    EXPECT_FALSE(BackupPath(0, path, MODULE_PATH_SIZE));

    // A path that filled the whole buffer was cut by the system.
    UseModule(std::u16string(MODULE_PATH_SIZE, u'x'));
    EXPECT_FALSE(HasBackupStem());
    UseModule(std::u16string(MODULE_PATH_SIZE - 1, u'x'));
    EXPECT_TRUE(HasBackupStem());
}

TEST(DriveNames, BackupNameMustFitWhole) {
    // Stem of 506 units: "<stem>9.dat" needs 512 with the terminator, "<stem>10.dat" 513.
    UseModule(std::u16string(511, u'\u30e2'));
    char16_t path[MODULE_PATH_SIZE];
    EXPECT_TRUE(BackupPath(9, path, MODULE_PATH_SIZE));
    EXPECT_EQ(std::u16string(path).size(), 511u);
    EXPECT_FALSE(BackupPath(10, path, MODULE_PATH_SIZE));
    EXPECT_EQ(std::u16string(path), u"");
    // A small buffer is a bound too.
    UseModule(u"C:\\tools\\abcdef.exe");
    char16_t small[20];  // room for C:\tools\abcde0.dat (19 units) and its terminator only
    EXPECT_TRUE(BackupPath(0, small, 20));
    EXPECT_FALSE(BackupPath(12, small, 20));
}
