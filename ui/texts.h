// Every text of the interface that has a Japanese and an English form, and the message catalogue.
#pragma once

#include <cstdint>

enum MessageId {
    MSG_NO_ACCESS,
    MSG_SAME_VALUE,
    MSG_NOT_COMPATIBLE,
    MSG_ACTIVE_PARTITION,
    MSG_CONFIRM_REWRITE,
    MSG_CONFIRM_RELEASE,
    MSG_ACCESS_FAILED,
    MSG_REWROTE,
    MSG_REWRITE_FAILED,
    MSG_CODE_TOO_LARGE,
    MSG_DISK_IN_USE,
    MSG_DISK_CHANGED,
    MSG_NO_WINDOW,
    MSG_COPY_NOT_SAVED,
    MSG_NOTHING_TO_UNDO,
    MSG_CONFIRM_UNDO_REWRITE,
    MSG_CONFIRM_UNDO_RELEASE,
    MSG_UNDO_DISK_CHANGED,
    MSG_COPY_MISSING,
    MSG_COPY_DIFFERS,
    MSG_WARN_GPT,
    MSG_WARN_DYNAMIC,
    MSG_WARN_STORAGE_SPACES,
    MSG_WARN_EXTENDED,
    MSG_WARN_EMPTY,
    MSG_WARN_BITLOCKER,
    MSG_IN_USE_PROGRAM,
    MSG_IN_USE_SYSTEM,
    MSG_IN_USE_TOO_MANY,
    MSG_GPT_CODE_NOT_USABLE,
    MSG_CONFIRM_GPT_HIDE,
    MSG_CONFIRM_GPT_SHOW,
    MSG_CONFIRM_UNDO_GPT_HIDE,
    MSG_CONFIRM_UNDO_GPT_SHOW,
    MSG_GPT_DAMAGED,
    MSG_WARN_HYBRID,
    // The way back's own folder and the edit lock.
    MSG_COPY_UNPROTECTED,
    MSG_EDIT_LOCK_TAKEN,
    MSG_FOLDER_FOREIGN,
    // Logical partitions.
    MSG_LOGICAL_NOT_EXTENDED,
    MSG_CHAIN_DAMAGED,
    MSG_CONFIRM_UNDO_LOGICAL_AT,
    // The change of a GPT partition's type.
    MSG_GPT_TYPE_WINDOWS_ONLY,
    MSG_WARN_START_TYPE,
    MSG_CONFIRM_GPT_TYPE,
    MSG_CONFIRM_UNDO_GPT_TYPE,
    // A start that gave a letter a show had left due: another one, or none.
    MSG_LETTER_AT_START,
    // The whole table: saved to a file and checked.
    MSG_TABLE_SAVED,
    MSG_TABLE_NOT_SAVED,
    MSG_TABLE_NOT_READ,
    MSG_TABLE_TOO_LARGE,
    // A whole table put back from a saved file.
    MSG_OPEN_DIALOG_FAILED,
    MSG_TABLE_FILE_UNREADABLE,
    MSG_TABLE_FILE_TOO_LARGE,
    MSG_TABLE_NO_EXACT_COPY,
    MSG_TABLE_FILE_DAMAGED,
    MSG_TABLE_OTHER_DISK,
    MSG_RESTORE_TOO_LARGE,
    MSG_TABLE_DYNAMIC,
    MSG_TABLE_STORAGE_POOL,
    MSG_TABLE_DOES_NOT_CHECK,
    MSG_TABLE_SAME_PROBLEM,
    MSG_TABLE_ALREADY_ON_DISK,
    MSG_CONFIRM_RESTORE,
    MSG_CONFIRM_UNDO_RESTORE,
    MESSAGE_COUNT
};

// Retry: an error that the user may try again once another program has let go.
enum class BoxForm : std::uint8_t { Error, Warning, Confirmation, Notice, Retry };

struct MessageText {
    const char* caption;
    BoxForm form;
    const char* english;
    const char* japanese;  // code page 932
};

// Short texts that are not boxes: menu items and the words of a disk's description.
enum WordId {
    WORD_MENU_UNDO,
    WORD_MENU_HIDE,
    WORD_MENU_UNHIDE,
    WORD_MENU_COPY,
    WORD_REMOVABLE,
    // The reasons a failure box gives on its last line.
    WORD_WRITE_PROTECTED,
    WORD_NOT_READY,
    WORD_REMOVED,
    WORD_DISK_HELD,
    WORD_WRITE_REFUSED,
    WORD_ERROR_CODE,  // takes the code as %u
    // Why a GPT is not edited, the last line of MSG_GPT_DAMAGED.
    WORD_GPT_PRIMARY_BAD,
    WORD_GPT_BACKUP_BAD,
    WORD_GPT_COPIES_DIFFER,
    WORD_GPT_BOTH_BAD,
    // The drive letter of a hide or a show, and whether Windows read the table again: lines added
    // to a confirmation or to the box after a change. Each takes the letter as %s ("E:").
    WORD_LETTER_REMOVED_NOW,
    WORD_LETTER_NOT_REMOVED,
    WORD_LETTER_NOT_GIVEN_BACK,
    WORD_NOT_TAKEN_YET,  // takes nothing
    // The problems of a table whose copies check, in the order they are named; the first four
    // take partition numbers as %d.
    WORD_GPT_OVERLAP,
    WORD_GPT_OUTSIDE,
    WORD_GPT_ENDS_BEFORE_START,
    WORD_GPT_SAME_GUID,
    WORD_GPT_LAYOUT,
    // Why no copy can be kept, the last line of MSG_COPY_NOT_SAVED (and of MSG_NOTHING_TO_UNDO).
    WORD_FOLDER_UNPROTECTED,  // takes the folder's path as %s
    WORD_RECORD_UNPROTECTED,  // takes the record's path as %s
    WORD_NO_FOLDER,
    WORD_FOLDER_NOT_MOVED,  // takes the folder's path as %s
    // Why a chain of logical partitions is not edited, the last line of MSG_CHAIN_DAMAGED;
    // WORD_CHAIN_LEAVES_PLACE and WORD_CHAIN_COVERS_EMPTY_EBR take the partition's number as %d,
    // WORD_CHAIN_COVERS_EBR and WORD_CHAIN_OVERLAP two numbers.
    WORD_CHAIN_LOOP,
    WORD_CHAIN_LINK_OUTSIDE,
    WORD_CHAIN_LEAVES_PLACE,
    WORD_CHAIN_BAD_EBR,
    WORD_CHAIN_TWO_ENTRIES,
    WORD_CHAIN_TOO_MANY,
    WORD_CHAIN_COVERS_EBR,
    WORD_CHAIN_COVERS_EMPTY_EBR,
    WORD_CHAIN_OVERLAP,
    WORD_CHAIN_TOO_MANY_EBRS,
    // The change of a GPT partition's type: the line of its confirmation on the bits it clears
    // (takes them as %04X), the one on bit 0 it keeps where the new type is basic data, and what
    // the types it warns of are, the second %s of MSG_WARN_START_TYPE.
    WORD_GPT_TYPE_BITS_CLEARED,
    WORD_GPT_REQUIRED_KEPT,
    WORD_GPT_ROLE_EFI_SYSTEM,
    WORD_GPT_ROLE_RECOVERY,
    // The drive letter of a show, lines of the box after it: where no volume arrived while it
    // waited (takes the letter as %s), and where another letter was given (takes the letter given,
    // then the one in use). The line of a GPT hide's confirmation on when Windows reads it.
    WORD_LETTER_ARRIVES_LATER,
    WORD_LETTER_GIVEN_ANOTHER,
    WORD_GPT_HIDDEN_ON_ARRIVAL,
    // The whole table: the menu's three items, the check window's caption (takes the drive as
    // %d) and buttons, and the save dialog's file type.
    WORD_MENU_SAVE_TABLE,
    WORD_MENU_CHECK_DISK,
    WORD_MENU_RESTORE_TABLE,
    WORD_CHECK_CAPTION,
    WORD_BUTTON_COPY,
    WORD_BUTTON_CLOSE,
    WORD_TABLE_FILE_TYPE,
    // Restore table: the open dialog's title and its other file type (WORD_TABLE_FILE_TYPE the
    // first), and the lines of the confirmation that say what changes, partition by partition.
    WORD_RESTORE_TITLE,
    WORD_ALL_FILES,
    WORD_RESTORE_NOW,    // takes the partition line as %s
    WORD_RESTORE_AFTER,  // takes the partition line as %s
    WORD_RESTORE_NONE,
    WORD_RESTORE_MORE,   // takes the count of partitions not listed as %d
    WORD_COUNT
};

struct ButtonCaption {
    int controlId;
    const char* english;
    const char* japanese;
};

struct ColumnTitle {
    const char* english;
    const char* japanese;
    int width;
};

constexpr int BUTTON_CAPTION_COUNT = 3;
constexpr int COLUMN_COUNT = 5;

// A message's caption, form and texts, and a word in one language. The catalogue keeps its texts
// one after another in one block and finds each by its offset there, which takes less room than a
// pointer and a relocation for each.
MessageText MessageTextOf(MessageId id);
const char* WordTextOf(WordId id, bool japanese);
extern const ButtonCaption BUTTON_CAPTIONS[BUTTON_CAPTION_COUNT];  // in the order they are set
extern const ColumnTitle COLUMN_TITLES[COLUMN_COUNT];
