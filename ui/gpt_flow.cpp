// The flows of a GPT row: Hide and Unhide by attribute, and ReWrite of its type by its four-digit
// code, each checked against the listed table, warned, confirmed and run as one cycle.
#include "ui/gpt_flow.h"

#include "core/edits/drive_letters.h"
#include "core/edits/gpt_edit.h"
#include "core/listing/listed_gpt.h"
#include "core/listing/row_text.h"
#include "core/listing/scan.h"
#include "core/mbr/type_warnings.h"
#include "text/text.h"
#include "ui/flow_common.h"

// A hide or show of a listed GPT partition, or with newType a change of its type, compared with
// the disk as the list read it. One cycle for both keeps one copy of the retry loop in the program.
static void EditListedGpt(unsigned drive, unsigned number, bool hide, char letter, const uint8_t* newType = nullptr) {
    ReportEdit(RunWithRetry(
        [&](ChangeFiles* files) {
            return newType != nullptr ? EditGptType(drive, number, newType, files, letter)
                                      : EditGptAttributes(drive, number, hide, files, letter);
        },
        true));
}

void HideOrShowGptRow(int selected, bool hide) {
    unsigned drive = 0;
    unsigned number = 0;
    if (!ParseGptRowLabel(GetRowText(selected, 0), &drive, &number)) return;
    const ListedGpt& gpt = ListedGptOf(drive);
    const GptRow* row = ListedGptRow(drive, number);
    if (row == nullptr || !IsBasicDataType(row->typeGuid)) return;
    bool hidden = (row->attributes & GPT_ATTRIBUTE_HIDDEN) != 0;
    if (hidden == hide) return;
    if (gpt.problem != GptProblem::None) {
        ShowGptDamaged(drive, gpt);
        return;
    }
    if (IsHybridMbr(ListedDriveOf(drive).start) && ShowMessage(MSG_WARN_HYBRID) != IDOK) return;
    if (!AcceptBitLockerWarning(drive)) return;
    // A partition the platform requires is no volume to Windows: its hide takes no letter.
    bool takesLetter = hide && WindowsMountsGptPartition(row->typeGuid, row->attributes);
    const char* letterLine = takesLetter ? RemovedNowLine(LetterOverListedGptPartition(drive, number)) : nullptr;
    if (ShowMessageWithDiskNamedLine(ListedDriveOf(drive).identity, GptPartitionName(row->name, row->type.name),
                                     letterLine, hide ? MSG_CONFIRM_GPT_HIDE : MSG_CONFIRM_GPT_SHOW, int(drive),
                                     int(number), WIDE_NAME_MARK) != IDOK) {
        return;
    }
    EditListedGpt(drive, number, hide, hide ? 0 : LetterToGiveBack(drive, ChangeKind::GptAttributes, number));
}

// What a GPT type the warnings name is: the EFI system partition and Windows RE, whose changes
// can keep the machine or Windows from starting. WORD_COUNT for the others.
static WordId GptTypeRole(const uint8_t* guid) {
    const char* code = DescribeGptType(guid).code;
    if (CompareBytes(code, "EF00", 5) == 0) return WORD_GPT_ROLE_EFI_SYSTEM;
    if (CompareBytes(code, "2700", 5) == 0) return WORD_GPT_ROLE_RECOVERY;
    return WORD_COUNT;
}

// The warning for each of the two types that marks a partition the machine starts from, the old
// one first, naming its code once; false once one is cancelled.
static bool AcceptGptTypeWarnings(const uint8_t* oldType, const uint8_t* newType) {
    const uint8_t* types[] = {oldType, newType};
    for (const uint8_t* type : types) {
        WordId role = GptTypeRole(type);
        if (role != WORD_COUNT && ShowMessage(MSG_WARN_START_TYPE, DescribeGptType(type).code, WordOf(role)) != IDOK) {
            return false;
        }
    }
    return true;
}

// Line after line, either may be null.
static const char* JoinLines(const char* first, const char* second) {
    if (first == nullptr) return second;
    return second != nullptr ? FormatText("%s\n%s", first, second) : first;
}

// The lines a type change's confirmation adds: the type's attribute bits it clears, where any is
// set; bit 0 that it keeps, where the new type is basic data, which Windows then does not mount;
// the drive letter it removes, where it removes one. Null for none.
static const char* GptTypeChangeLines(uint64_t attributes, const uint8_t* newType, const char* letterLine) {
    unsigned bits = unsigned(attributes >> 48 & 0xFFFF);
    const char* bitsLine = bits != 0 ? FormatText(WordOf(WORD_GPT_TYPE_BITS_CLEARED), bits) : nullptr;
    bool requiredKept = IsBasicDataType(newType) && (attributes & GPT_ATTRIBUTE_REQUIRED) != 0;
    const char* requiredLine = requiredKept ? WordOf(WORD_GPT_REQUIRED_KEPT) : nullptr;
    return JoinLines(JoinLines(bitsLine, requiredLine), letterLine);
}

// The refusal of a change from or to a type only Windows manages, naming that type.
static bool RefuseWindowsOwnedType(const uint8_t* oldType, const uint8_t* newType) {
    GptTypeName owned;
    if (!IsWindowsManagedGptType(oldType, &owned) && !IsWindowsManagedGptType(newType, &owned)) return false;
    ShowMessage(MSG_GPT_TYPE_WINDOWS_ONLY, owned.code[0] != '\0' ? GptTypeText(owned) : owned.name);
    return true;
}

// ReWrite on a GPT row: the typed code checked and refused where it cannot be written, the
// warnings, the confirmation, the cycle and its notice.
void ChangeGptRowType(int selected, const char* typed) {
    unsigned drive = 0;
    unsigned number = 0;
    if (!ParseGptRowLabel(GetRowText(selected, 0), &drive, &number)) return;
    const ListedGpt& gpt = ListedGptOf(drive);
    const GptRow* row = ListedGptRow(drive, number);
    if (row == nullptr) return;
    uint8_t newType[GPT_GUID_SIZE];
    GptTypeName newName;
    if (!ParseGptTypeCode(typed, newType, &newName)) {
        char shown[GPT_TYPED_SHOWN_SIZE];
        ShownTypedCode(typed, shown);
        ShowMessage(MSG_GPT_CODE_NOT_USABLE, shown);
        return;
    }
    if (RefuseWindowsOwnedType(row->typeGuid, newType)) return;
    if (CompareBytes(row->typeGuid, newType, GPT_GUID_SIZE) == 0) {
        ShowMessage(MSG_SAME_VALUE);
        return;
    }
    if (gpt.problem != GptProblem::None) {
        ShowGptDamaged(drive, gpt);
        return;
    }
    if (!AcceptGptTypeWarnings(row->typeGuid, newType)) return;
    if (IsHybridMbr(ListedDriveOf(drive).start) && ShowMessage(MSG_WARN_HYBRID) != IDOK) return;
    if (!AcceptBitLockerWarning(drive)) return;
    // The change clears the type's bits, the hidden one among them, and keeps bit 0.
    bool mountedBefore = WindowsMountsGptPartition(row->typeGuid, row->attributes);
    bool mountedAfter = WindowsMountsGptPartition(newType, row->attributes & ~GPT_ATTRIBUTES_OF_TYPE);
    const char* letterLine =
        mountedBefore && !mountedAfter ? RemovedNowLine(LetterOverListedGptPartition(drive, number)) : nullptr;
    const char* lines = GptTypeChangeLines(row->attributes, newType, letterLine);
    if (ShowMessageWithDiskNamedLine(ListedDriveOf(drive).identity, GptPartitionName(row->name, row->type.name), lines,
                                     MSG_CONFIRM_GPT_TYPE, int(drive), int(number), WIDE_NAME_MARK,
                                     GptTypeText(row->type), GptTypeText(newName)) != IDOK) {
        return;
    }
    char letterBack = !mountedBefore && mountedAfter ? LetterToGiveBack(drive, ChangeKind::GptAttributes, number) : 0;
    EditListedGpt(drive, number, false, letterBack, newType);
}
