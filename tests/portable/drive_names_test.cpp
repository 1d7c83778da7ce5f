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

namespace {

const UtcTime WHEN = {2026, 12, 22, 7, 15, 30};

struct CopyNames {
    bool formed;
    std::string name;
    std::u16string path;
};

CopyNames Copy(unsigned n, const UtcTime& when, unsigned serial) {
    char name[COPY_NAME_SIZE];
    char16_t path[MODULE_PATH_SIZE];
    name[0] = 'x';
    path[0] = u'x';
    bool formed = ChangeCopyPath(n, when, serial, name, sizeof name, path, MODULE_PATH_SIZE);
    return CopyNames{formed, name, path};
}

std::u16string Beside(const char* name) {
    char16_t path[MODULE_PATH_SIZE];
    path[0] = u'x';
    return PathInChangeFolder(name, path, MODULE_PATH_SIZE) ? std::u16string(path) : u"(none)";
}

void UseFolder(const std::u16string& folder) { SetChangeFolder(folder.c_str(), folder.size()); }

}  // namespace

// The copy's bare name is what the record names the change by, and its path is that name in the
// change folder, so that the name read back from the record opens the very file. The executable's
// name plays no part: every copy of the program shares the names.
TEST(DriveNames, CopyNamesCountTheSecondAndTheSerial) {
    UseModule(u"C:\\tools\\abcdef.exe");
    UseFolder(u"C:\\ProgramData\\Morvane");
    struct Case {
        unsigned n;
        UtcTime when;
        unsigned serial;
        const char* name;
    };
    const Case cases[] = {
        {1, WHEN, 1, "morvane1-20261222-071530.dat"},
        {1, WHEN, 2, "morvane1-20261222-071530-2.dat"},
        {15, WHEN, COPY_SERIAL_LIMIT, "morvane15-20261222-071530-100.dat"},
        {0, {987, 1, 2, 3, 4, 5}, 1, "morvane0-09870102-030405.dat"},
        {3, {9999, 12, 31, 23, 59, 59}, 1, "morvane3-99991231-235959.dat"},
    };
    for (const Case& c : cases) {
        CopyNames copy = Copy(c.n, c.when, c.serial);
        EXPECT_TRUE(copy.formed) << c.name;
        EXPECT_EQ(copy.name, c.name);
        std::u16string expected = u"C:\\ProgramData\\Morvane\\";
        for (const char* p = c.name; *p; ++p) expected.push_back(char16_t(*p));
        EXPECT_EQ(copy.path, expected) << c.name;
    }

    char16_t record[MODULE_PATH_SIZE];
    ASSERT_TRUE(ChangeRecordPath(record, MODULE_PATH_SIZE));
    EXPECT_EQ(std::u16string(record), u"C:\\ProgramData\\Morvane\\morvane-changes.txt");
    // A folder given with its separator is the same folder.
    UseFolder(u"D:\\data\\");
    ASSERT_TRUE(ChangeRecordPath(record, MODULE_PATH_SIZE));
    EXPECT_EQ(std::u16string(record), u"D:\\data\\morvane-changes.txt");
}

TEST(DriveNames, NoCopyNameOutOfRange) {
    UseFolder(u"C:\\tools");
    const UtcTime bad[] = {
        {10000, 1, 1, 0, 0, 0}, {2026, 0, 1, 0, 0, 0}, {2026, 13, 1, 0, 0, 0}, {2026, 1, 0, 0, 0, 0},
        {2026, 1, 32, 0, 0, 0}, {2026, 1, 1, 24, 0, 0}, {2026, 1, 1, 0, 60, 0}, {2026, 1, 1, 0, 0, 60},
    };
    for (const UtcTime& when : bad) {
        CopyNames copy = Copy(1, when, 1);
        EXPECT_FALSE(copy.formed) << when.year << "-" << when.month << "-" << when.day << " " << when.hour << ":"
                                  << when.minute << ":" << when.second;
        EXPECT_EQ(copy.name, "");
        EXPECT_EQ(copy.path, u"");
    }
    EXPECT_FALSE(Copy(16, WHEN, 1).formed);
    EXPECT_FALSE(Copy(1, WHEN, 0).formed);
    EXPECT_FALSE(Copy(1, WHEN, COPY_SERIAL_LIMIT + 1).formed);

    // Without a folder (none found, or one too long to hold a name) there is nowhere to keep them.
    char16_t record[MODULE_PATH_SIZE];
    const std::u16string tooLong(MODULE_PATH_SIZE - 1, u'a');
    for (const std::u16string& folder : {std::u16string(), tooLong}) {
        UseFolder(folder);
        EXPECT_FALSE(HasChangeFolder());
        EXPECT_FALSE(Copy(1, WHEN, 1).formed);
        record[0] = u'x';
        EXPECT_FALSE(ChangeRecordPath(record, MODULE_PATH_SIZE));
        EXPECT_EQ(record[0], u'\0');
    }
    UseFolder(u"C:\\tools");
    ForgetChangeFolder();
    EXPECT_FALSE(Copy(1, WHEN, 1).formed);

    // A name that does not fit is never cut: the bare name has its own bound as well as the path.
    UseFolder(u"C:\\tools");
    char name[28];  // "morvane1-20261222-071530.dat" is 28 bytes without its terminator
    char16_t path[MODULE_PATH_SIZE];
    EXPECT_FALSE(ChangeCopyPath(1, WHEN, 1, name, sizeof name, path, MODULE_PATH_SIZE));
    EXPECT_STREQ(name, "");
    char longer[29];
    EXPECT_TRUE(ChangeCopyPath(1, WHEN, 1, longer, sizeof longer, path, MODULE_PATH_SIZE));
    char16_t shortPath[37];  // "C:\tools\" and the name need 37 units with the terminator
    EXPECT_FALSE(ChangeCopyPath(1, WHEN, 1, longer, sizeof longer, shortPath, 37));
    EXPECT_STREQ(longer, "");
    EXPECT_TRUE(ChangeCopyPath(1, WHEN, 1, longer, sizeof longer, path, 38));
}

// A folder outside ASCII gives a UTF-16 path that names the file of the UTF-8 name, a character
// beyond the basic plane included.
TEST(DriveNames, CopyNamesInAFolderOutsideAscii) {
    UseFolder(u"D:\\\u30c7\u30fc\u30bf\U0001D11E");
    CopyNames copy = Copy(2, WHEN, 3);
    ASSERT_TRUE(copy.formed);
    EXPECT_EQ(copy.name, "morvane2-20261222-071530-3.dat");
    EXPECT_EQ(copy.path, u"D:\\\u30c7\u30fc\u30bf\U0001D11E\\morvane2-20261222-071530-3.dat");
    EXPECT_EQ(Beside(copy.name.c_str()), copy.path);
    EXPECT_EQ(Beside("\u30e2\U0001D11E.dat"), u"D:\\\u30c7\u30fc\u30bf\U0001D11E\\\u30e2\U0001D11E.dat");
}

// A name read back from the record must not leave the folder or name another file than the one
// it reads as.
TEST(DriveNames, PathInChangeFolderRefusesNamesThatLeaveTheFolder) {
    UseFolder(u"C:\\tools\\");
    EXPECT_EQ(Beside("morvane1-20261222-071530.dat"), u"C:\\tools\\morvane1-20261222-071530.dat");
    EXPECT_EQ(Beside("caf\xc3\xa9.dat"), u"C:\\tools\\caf\u00e9.dat");
    const char* refused[] = {
        "",            "..",           "..\\x.dat",      "a\\b.dat",      "a/b.dat",       "C:x.dat",
        "x.dat:alt",   "a..b.dat",     "x.dat.",         "x.dat ",        "a*.dat",        "a?.dat",
        "a\"b.dat",    "a<b.dat",      "a>b.dat",        "a|b.dat",       "a\tb.dat",      "a\x7f.dat",
        "\xc3",        "\xc3(.dat",    "\xc0\xaf.dat",   "\xe0\x80\xaf",  "\xed\xa0\x80",  "\xf4\x90\x80\x80",
        "\xff.dat",    "\x80.dat",
    };
    for (const char* name : refused) EXPECT_EQ(Beside(name), u"(none)") << name;
    // A character whose low byte is a separator's is no separator.
    EXPECT_EQ(Beside("\xc5\x9c.dat"), u"C:\\tools\\\u015c.dat");  // U+015C
    ForgetChangeFolder();
    EXPECT_EQ(Beside("x.dat"), u"(none)");
}

TEST(DriveNames, CopiesOfOtherSectorsCarryTheSectorNumber) {
    UseFolder(u"C:\\ProgramData\\Morvane");
    const UtcTime when = {2026, 12, 22, 7, 15, 30};
    char name[COPY_NAME_SIZE];
    char16_t path[MODULE_PATH_SIZE];
    ASSERT_TRUE(ChangeCopyPath(3, when, 1, name, sizeof name, path, MODULE_PATH_SIZE, 33));
    EXPECT_STREQ(name, "morvane3-s33-20261222-071530.dat");
    ASSERT_TRUE(ChangeCopyPath(3, when, 2, name, sizeof name, path, MODULE_PATH_SIZE, ~uint64_t(0)));
    EXPECT_STREQ(name, "morvane3-s18446744073709551615-20261222-071530-2.dat");
    ASSERT_TRUE(ChangeCopyPath(3, when, 1, name, sizeof name, path, MODULE_PATH_SIZE, 0));
    EXPECT_STREQ(name, "morvane3-20261222-071530.dat");
}

// The name a folder someone else made is moved aside to: the time in full, padded; nothing for a
// time out of range or a buffer too small, never a cut name.
TEST(DriveNames, UntrustedFolderNameCarriesTheTime) {
    char16_t name[UNTRUSTED_FOLDER_NAME_SIZE];
    ASSERT_TRUE(UntrustedFolderName(WHEN, name, sizeof name / sizeof name[0]));
    EXPECT_EQ(std::u16string(name), u"Morvane.untrusted-20261222-071530");
    ASSERT_TRUE(UntrustedFolderName(UtcTime{987, 1, 2, 3, 4, 5}, name, sizeof name / sizeof name[0]));
    EXPECT_EQ(std::u16string(name), u"Morvane.untrusted-09870102-030405");
    const std::u16string whole = u"Morvane.untrusted-20261222-071530";
    name[0] = u'x';
    EXPECT_FALSE(UntrustedFolderName(WHEN, name, whole.size())) << "no room for the terminator";
    EXPECT_EQ(name[0], u'\0');
    EXPECT_TRUE(UntrustedFolderName(WHEN, name, whole.size() + 1));
    for (const UtcTime& wrong : {UtcTime{10000, 1, 1, 0, 0, 0}, UtcTime{2026, 13, 1, 0, 0, 0},
                                 UtcTime{2026, 1, 0, 0, 0, 0}, UtcTime{2026, 1, 1, 24, 0, 0},
                                 UtcTime{2026, 1, 1, 0, 60, 0}, UtcTime{2026, 1, 1, 0, 0, 60}}) {
        name[0] = u'x';
        EXPECT_FALSE(UntrustedFolderName(wrong, name, sizeof name / sizeof name[0]));
        EXPECT_EQ(name[0], u'\0');
    }
}
