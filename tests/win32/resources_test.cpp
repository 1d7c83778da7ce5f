// The compiled resources as the program receives them: dialog template, icons, manifest, version.
//
// This test program links the same resource object as morvane.exe and reads the resources back
// from its own module, byte by byte where the layout matters.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "resources/version.h"
#include "tests/win32/dialog_layout.h"

namespace {

const WORD JAPANESE = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

struct Blob {
    const uint8_t* data = nullptr;
    DWORD size = 0;
};

// The resource in exactly the Japanese language, or an empty blob.
Blob JapaneseResource(LPCWSTR type, WORD id) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(id), JAPANESE);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    if (!loaded) return {};
    return {static_cast<const uint8_t*>(LockResource(loaded)), SizeofResource(module, found)};
}

// Reads the little-endian fields of a resource in order; a read past the end marks it broken.
struct Reader {
    Blob blob;
    DWORD at = 0;
    bool broken = false;

    bool Has(DWORD n) {
        if (at + n > blob.size) broken = true;
        return !broken;
    }
    uint16_t Word() {
        if (!Has(2)) return 0;
        uint16_t v = uint16_t(blob.data[at] | blob.data[at + 1] << 8);
        at += 2;
        return v;
    }
    uint32_t Dword() {
        uint32_t low = Word();
        return low | uint32_t(Word()) << 16;
    }
    int16_t Short() { return int16_t(Word()); }
    std::wstring String() {
        std::wstring s;
        for (uint16_t c = Word(); c != 0 && !broken; c = Word()) s += wchar_t(c);
        return s;
    }
    // A name field: 0x0000 for none, 0xFFFF and an ordinal, or a string.
    std::wstring NameOrOrdinal(uint16_t* ordinal) {
        *ordinal = 0;
        if (!Has(2)) return L"";
        uint16_t first = uint16_t(blob.data[at] | blob.data[at + 1] << 8);
        if (first == 0xFFFF) {
            Word();
            *ordinal = Word();
            return L"";
        }
        return String();
    }
    void AlignDword() { at = (at + 3) & ~3u; }
};

struct Control {
    uint32_t id = 0, style = 0, exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::wstring className, text;
    uint16_t textOrdinal = 0, extraBytes = 0;
};

struct Template {
    bool extended = false, broken = false;
    uint32_t style = 0, exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::wstring menu, className, caption, font;
    uint16_t menuOrdinal = 0, classOrdinal = 0, pointSize = 0;
    std::vector<Control> controls;
};

// Predefined classes stored as ordinals go by their names.
std::wstring ClassName(const std::wstring& name, uint16_t ordinal) {
    switch (ordinal) {
        case 0: return name;
        case 0x80: return L"Button";
        case 0x81: return L"Edit";
        case 0x82: return L"Static";
        case 0x83: return L"ListBox";
        case 0x84: return L"ScrollBar";
        case 0x85: return L"ComboBox";
        default: return L"#" + std::to_wstring(ordinal);
    }
}

// Both the classic and the extended template layouts, so that the checks stay about content.
Template ParseTemplate(Blob blob) {
    Reader r{blob};
    Template t;
    t.extended = blob.size >= 4 && blob.data[2] == 0xFF && blob.data[3] == 0xFF;
    uint16_t count = 0;
    if (t.extended) {
        r.Dword();  // version and signature
        r.Dword();  // help id
        t.exStyle = r.Dword();
        t.style = r.Dword();
    } else {
        t.style = r.Dword();
        t.exStyle = r.Dword();
    }
    count = r.Word();
    t.x = r.Short();
    t.y = r.Short();
    t.cx = r.Short();
    t.cy = r.Short();
    t.menu = r.NameOrOrdinal(&t.menuOrdinal);
    t.className = r.NameOrOrdinal(&t.classOrdinal);
    t.caption = r.String();
    if (t.style & DS_SETFONT) {
        t.pointSize = r.Word();
        if (t.extended) {
            r.Word();  // weight
            r.Word();  // italic and character set
        }
        t.font = r.String();
    }
    for (uint16_t i = 0; i < count && !r.broken; ++i) {
        r.AlignDword();
        Control c;
        if (t.extended) {
            r.Dword();  // help id
            c.exStyle = r.Dword();
            c.style = r.Dword();
        } else {
            c.style = r.Dword();
            c.exStyle = r.Dword();
        }
        c.x = r.Short();
        c.y = r.Short();
        c.cx = r.Short();
        c.cy = r.Short();
        c.id = t.extended ? r.Dword() : r.Word();
        uint16_t classOrdinal = 0;
        std::wstring name = r.NameOrOrdinal(&classOrdinal);
        c.className = ClassName(name, classOrdinal);
        c.text = r.NameOrOrdinal(&c.textOrdinal);
        c.extraBytes = r.Word();
        r.at += c.extraBytes;
        t.controls.push_back(c);
    }
    t.broken = r.broken;
    return t;
}

bool SameClass(const std::wstring& a, const wchar_t* b) { return lstrcmpiW(a.c_str(), b) == 0; }

TEST(Resources, DialogTemplateHoldsExactlyTheWindowAndItsControls) {
    Blob blob = JapaneseResource(MAKEINTRESOURCEW(5) /* RT_DIALOG */, IDD_MAIN);
    ASSERT_NE(blob.data, nullptr);
    Template t = ParseTemplate(blob);
    ASSERT_FALSE(t.broken);

    EXPECT_EQ(t.style, MAIN_DIALOG.style);
    EXPECT_EQ(t.exStyle, MAIN_DIALOG.exStyle);
    EXPECT_EQ(t.x, MAIN_DIALOG.x);
    EXPECT_EQ(t.y, MAIN_DIALOG.y);
    EXPECT_EQ(t.cx, MAIN_DIALOG.cx);
    EXPECT_EQ(t.cy, MAIN_DIALOG.cy);
    EXPECT_TRUE(t.menu.empty());
    EXPECT_EQ(t.menuOrdinal, 0);
    EXPECT_TRUE(t.className.empty());
    EXPECT_EQ(t.classOrdinal, 0);
    EXPECT_EQ(t.caption, MORVANE_CAPTION_W);
    EXPECT_EQ(t.pointSize, MAIN_DIALOG.pointSize);
    EXPECT_EQ(t.font, MAIN_DIALOG.font);

    ASSERT_EQ(t.controls.size(), sizeof MAIN_DIALOG_CONTROLS / sizeof MAIN_DIALOG_CONTROLS[0]);
    for (size_t i = 0; i < t.controls.size(); ++i) {
        const Control& c = t.controls[i];
        const ControlLayout& e = MAIN_DIALOG_CONTROLS[i];
        SCOPED_TRACE("control " + std::to_string(i) + ", id " + std::to_string(e.id));
        EXPECT_EQ(c.id, uint32_t(e.id));
        // Window class names are case-insensitive; windres stores named classes in capitals.
        EXPECT_TRUE(SameClass(c.className, e.className));
        EXPECT_EQ(c.textOrdinal, 0);
        EXPECT_EQ(c.text, e.templateText);
        EXPECT_EQ(c.x, e.x);
        EXPECT_EQ(c.y, e.y);
        EXPECT_EQ(c.cx, e.cx);
        EXPECT_EQ(c.cy, e.cy);
        EXPECT_EQ(c.style, e.style) << std::hex << c.style;
        EXPECT_EQ(c.exStyle, 0u);
        EXPECT_EQ(c.extraBytes, 0);
    }
}

INT_PTR CALLBACK IdleDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The template must be usable as it stands: every class resolves and the window starts hidden.
TEST(Resources, DialogIsCreatedFromTheTemplateWithEveryControl) {
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_LISTVIEW_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&classes));
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_MAIN), nullptr,
                                     IdleDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(IsWindowVisible(dialog));
    char text[64] = {};
    GetWindowTextA(dialog, text, sizeof text);
    EXPECT_STREQ(text, MORVANE_CAPTION);
    HWND previous = nullptr;
    for (const ControlLayout& e : MAIN_DIALOG_CONTROLS) {
        SCOPED_TRACE("id " + std::to_string(e.id));
        HWND control = GetDlgItem(dialog, e.id);
        ASSERT_NE(control, nullptr);
        wchar_t name[64] = {};
        GetClassNameW(control, name, 64);
        EXPECT_TRUE(SameClass(name, e.className)) << "class";
        // Creation order is tab order: each control follows the one before it.
        EXPECT_EQ(GetWindow(control, GW_HWNDPREV), previous);
        previous = control;
    }
    EXPECT_EQ(GetWindow(previous, GW_HWNDNEXT), nullptr);
    DestroyWindow(dialog);
}

// Every resource, enumerated with its languages, as "type/name/language".
std::vector<std::string> g_listed;

std::string IdText(LPCWSTR id) {
    if (IS_INTRESOURCE(id)) return std::to_string(uintptr_t(id));
    std::string text;
    for (; *id; ++id) text += char(*id);
    return text;
}

BOOL CALLBACK ListLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR) {
    g_listed.push_back(IdText(type) + "/" + IdText(name) + "/" + std::to_string(language));
    return TRUE;
}

BOOL CALLBACK ListName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR) {
    EnumResourceLanguagesW(module, type, name, ListLanguage, 0);
    return TRUE;
}

BOOL CALLBACK ListType(HMODULE module, LPWSTR type, LONG_PTR) {
    EnumResourceNamesW(module, type, ListName, 0);
    return TRUE;
}

TEST(Resources, EveryResourceIsJapaneseAndThereAreNoOthers) {
    g_listed.clear();
    EnumResourceTypesW(GetModuleHandleW(nullptr), ListType, 0);
    const std::string JA = "/" + std::to_string(JAPANESE);
    // Icon images 1 to 3 come from the two .ico files; windres numbers them in order.
    std::vector<std::string> expected = {
        "3/1" + JA, "3/2" + JA, "3/3" + JA,  // RT_ICON
        "5/101" + JA, "5/110" + JA,           // RT_DIALOG: the main dialog and the check window
        "14/101" + JA, "14/102" + JA,         // RT_GROUP_ICON
        "16/1" + JA,                          // RT_VERSION
        "24/1" + JA,                          // RT_MANIFEST
    };
    EXPECT_EQ(g_listed, expected);
}

// The program names no language when it loads them, and must find them on any system.
TEST(Resources, FoundWithoutNamingALanguage) {
    HMODULE module = GetModuleHandleA(nullptr);
    EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(IDD_MAIN), MAKEINTRESOURCEA(5)), nullptr);
    EXPECT_NE(LoadIconA(module, MAKEINTRESOURCEA(IDI_MAIN)), nullptr);
    EXPECT_NE(LoadImageA(module, MAKEINTRESOURCEA(IDI_SMALL), IMAGE_ICON, 16, 16, 0), nullptr);
}

struct GroupEntry {
    uint8_t width, height, colours;
    uint16_t planes, bits;
    uint32_t bytes;
    uint16_t id;
};

std::vector<GroupEntry> IconGroup(WORD id) {
    std::vector<GroupEntry> entries;
    Blob blob = JapaneseResource(MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, id);
    Reader r{blob};
    uint16_t reserved = r.Word(), type = r.Word(), count = r.Word();
    if (r.broken || reserved != 0 || type != 1) return entries;
    for (uint16_t i = 0; i < count; ++i) {
        GroupEntry e;
        uint16_t size = r.Word();
        e.width = uint8_t(size);
        e.height = uint8_t(size >> 8);
        e.colours = uint8_t(r.Word());  // and the reserved byte
        e.planes = r.Word();
        e.bits = r.Word();
        e.bytes = r.Dword();
        e.id = r.Word();
        if (r.broken) return {};
        entries.push_back(e);
    }
    return entries;
}

// One icon image: a 4-bit bitmap of the group's size with its mask, doubled height.
void ExpectSixteenColourImage(const GroupEntry& e, unsigned size) {
    SCOPED_TRACE("icon image " + std::to_string(e.id));
    EXPECT_EQ(e.width, size);
    EXPECT_EQ(e.height, size);
    EXPECT_EQ(e.colours, 16);
    EXPECT_EQ(e.planes, 1);
    EXPECT_EQ(e.bits, 4);
    Blob image = JapaneseResource(MAKEINTRESOURCEW(3) /* RT_ICON */, e.id);
    ASSERT_NE(image.data, nullptr);
    EXPECT_EQ(image.size, e.bytes);
    BITMAPINFOHEADER header;
    ASSERT_GE(image.size, sizeof header);
    std::memcpy(&header, image.data, sizeof header);
    EXPECT_EQ(header.biSize, sizeof header);
    EXPECT_EQ(header.biWidth, LONG(size));
    EXPECT_EQ(header.biHeight, LONG(2 * size));
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 4);
    EXPECT_EQ(header.biCompression, DWORD(BI_RGB));
    EXPECT_TRUE(header.biClrUsed == 0 || header.biClrUsed == 16);
    // Header, 16 palette entries, 4-bit rows and 1-bit mask rows, each row padded to 32 bits.
    size_t colourRow = (size * 4 + 31) / 32 * 4, maskRow = (size + 31) / 32 * 4;
    EXPECT_EQ(image.size, sizeof header + 16 * 4 + size * (colourRow + maskRow));
    HICON icon = CreateIconFromResourceEx(const_cast<uint8_t*>(image.data), image.size, TRUE, 0x00030000,
                                          int(size), int(size), 0);
    EXPECT_NE(icon, nullptr);
    if (icon) DestroyIcon(icon);
}

TEST(Resources, IconGroupsHoldSixteenColourImagesAndShareTheSmallPicture) {
    std::vector<GroupEntry> main = IconGroup(IDI_MAIN);
    ASSERT_EQ(main.size(), 2u);
    ExpectSixteenColourImage(main[0], 32);
    ExpectSixteenColourImage(main[1], 16);

    std::vector<GroupEntry> small = IconGroup(IDI_SMALL);
    ASSERT_EQ(small.size(), 1u);
    ExpectSixteenColourImage(small[0], 16);

    Blob a = JapaneseResource(MAKEINTRESOURCEW(3), main[1].id);
    Blob b = JapaneseResource(MAKEINTRESOURCEW(3), small[0].id);
    ASSERT_TRUE(a.data && b.data);
    ASSERT_EQ(a.size, b.size);
    EXPECT_EQ(std::memcmp(a.data, b.data, a.size), 0) << "the small icon differs from the main icon's 16 x 16";
}

TEST(Resources, ManifestAsksForAdministratorAndCommonControlsSix) {
    Blob blob = JapaneseResource(MAKEINTRESOURCEW(24) /* RT_MANIFEST */, 1);
    ASSERT_NE(blob.data, nullptr);
    std::string text(reinterpret_cast<const char*>(blob.data), blob.size);
    const char* NEEDED[] = {
        "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "publicKeyToken=\"6595b64144ccf1df\"",
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
    };
    for (const char* needed : NEEDED) EXPECT_NE(text.find(needed), std::string::npos) << needed;
    // The program's own identity carries the project's version.
    std::string identity = std::string("name=\"Morvane\" version=\"") + MORVANE_VERSION + ".0\"";
    EXPECT_NE(text.find(identity), std::string::npos) << identity;
}

// The manifest has taken effect: the process's activation context sends comctl32.dll to the
// side-by-side version 6. Without the dependency the lookup finds nothing.
TEST(Resources, ManifestBringsCommonControlsSix) {
    ACTCTX_SECTION_KEYED_DATA data = {};
    data.cbSize = sizeof data;
    EXPECT_TRUE(FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll",
                                         &data))
        << GetLastError();
}

std::wstring ManifestSetting(const wchar_t* space, const wchar_t* name) {
    wchar_t value[128] = L"";
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, nullptr, space, name, value, sizeof value / sizeof value[0], &written)) {
        return L"(missing)";
    }
    return value;
}

// The dpi settings as the loader reads them: a name or namespace written wrong would be dropped
// without a word, and the program would run unaware, its columns cut at high dpi.
TEST(Resources, ManifestDeclaresPerMonitorAwareness) {
    EXPECT_EQ(ManifestSetting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
              L"PerMonitorV2, System");
    EXPECT_EQ(ManifestSetting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"), L"true");
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
}

// The generated texts follow the numbers by their rules: the caption runs minor and patch
// together ("v%d.%d%d", so 0.2.0 is v0.20), the version block's text lists four numbers.
TEST(Resources, VersionTextsFollowTheProjectNumbers) {
    char caption[64];
    wsprintfA(caption, "Morvane v%d.%d%d", MORVANE_VERSION_MAJOR, MORVANE_VERSION_MINOR, MORVANE_VERSION_PATCH);
    EXPECT_STREQ(MORVANE_CAPTION, caption);
    EXPECT_EQ(std::wstring(MORVANE_CAPTION_W), std::wstring(caption, caption + std::strlen(caption)));
    char text[64];
    wsprintfA(text, "%d, %d, %d, 0", MORVANE_VERSION_MAJOR, MORVANE_VERSION_MINOR, MORVANE_VERSION_PATCH);
    EXPECT_STREQ(MORVANE_VERSION_TEXT, text);
    EXPECT_EQ(std::wstring(MORVANE_VERSION_TEXT_W), std::wstring(text, text + std::strlen(text)));
    char name[32];
    wsprintfA(name, "%d.%d.%d", MORVANE_VERSION_MAJOR, MORVANE_VERSION_MINOR, MORVANE_VERSION_PATCH);
    EXPECT_STREQ(MORVANE_VERSION, name);
}

std::wstring VersionString(const std::vector<uint8_t>& info, const wchar_t* path) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), path, &value, &length) || !value) return L"(missing)";
    return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(Resources, VersionBlockNamesTheProjectVersionInJapanese) {
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Major and minor in the high half, patch and a zero build number in the low half.
    const DWORD high = DWORD(MORVANE_VERSION_MAJOR) << 16 | MORVANE_VERSION_MINOR;
    const DWORD low = DWORD(MORVANE_VERSION_PATCH) << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
    EXPECT_EQ(fixed->dwFileOS, DWORD(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0411);  // Japanese
    EXPECT_EQ(translation[1], 932);     // Shift JIS

    // The string table is keyed by that translation.
    const std::wstring block = L"\\StringFileInfo\\041103A4\\";
    EXPECT_EQ(VersionString(info, (block + L"FileVersion").c_str()), MORVANE_VERSION_TEXT_W);
    EXPECT_EQ(VersionString(info, (block + L"ProductVersion").c_str()), MORVANE_VERSION_TEXT_W);
    EXPECT_EQ(VersionString(info, (block + L"ProductName").c_str()), L"Morvane");
    std::wstring description = VersionString(info, (block + L"FileDescription").c_str());
    EXPECT_NE(description, L"(missing)");
    EXPECT_FALSE(description.empty());
}

}  // namespace
