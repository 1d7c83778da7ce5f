// The dialog over the stand-in with one disk, drive 1: an inactive NTFS partition with its
// mounted volume, listed in English, its boxes and the stand-in's calls cleared; what a test of a
// hide's way through the change folder or the edit lock starts from.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/drive_io.h"
#include "resources/resource.h"
#include "tests/fakes/disks.h"
#include "tests/win32/ui_harness.h"
#include "tests/win32/wine_disks.h"
#include "tests/win32/windows_standin.h"
#include "ui/language.h"
#include "ui/main_dialog.h"

class OneDiskDialog : public ::testing::Test {
protected:
    static constexpr size_t COMPARED = 8192;  // the bytes of the disk compared before and after

    void SetUp() override {
        ASSERT_TRUE(standin::Install());
        standin::Reset();
        RemoveAllDriveImages();
        RemoveChangeFiles();
        Clean();
        standin::DiskModel disk = standin::Disk(1, ImageOf(InactiveNtfsTable(), COMPARED));
        disk.answersDevice = false;  // the boxes name its size alone
        standin::AddDisk(disk);
        standin::AddVolume({{1, 2048ull * 512, 204800ull * 512}});
        before_ = standin::DiskBytes(1, 0, COMPARED);
        ResetBoxes();
        ASSERT_NE(OpenMainDialog(), nullptr);
        ApplyLanguage(true);
        RefreshPartitionList();
        ASSERT_EQ(RowOf("disk1-0"), 0) << standin::CallsText();
        ResetBoxes();
        standin::ClearCalls();
    }
    void TearDown() override {
        CloseMainDialog();
        EXPECT_EQ(standin::OpenHandleCount(), 0u) << standin::CallsText();
        CheckClosed();
        standin::Reset();
        RemoveChangeFiles();
        Clean();
        InitBackupNamePattern();
    }
    // What a test of its own leaves behind besides the change files, removed before and after.
    virtual void Clean() {}
    // What must be closed once the dialog is, besides the stand-in's handles.
    virtual void CheckClosed() {}

    static void Hide() {
        SelectRow(RowOf("disk1-0"));
        SetTypeEdit("17");
        Click(IDC_REWRITE);
    }
    std::vector<uint8_t> Hidden() const { return WithByte(before_, 0x1C2, 0x17); }
    std::vector<uint8_t> before_;
};
