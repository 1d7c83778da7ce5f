// The interface texts of both languages, in one place for translators. This file is compiled with
// -fexec-charset=CP932, so the Japanese literals below are stored as code page 932 bytes.
#include "ui/texts.h"

#include "resources/resource.h"

// The texts are kept word for word as the program's users know them: the spellings "Realy",
// "Patition" and "Fail to access", the captions "Error", "ERROR", "CAUTION" and "Caution" as each
// box has always had them, and "Rewrote" as a notice. They are not typing errors to correct.
constexpr MessageText MESSAGE_TEXTS[MESSAGE_COUNT] = {
    {MSG_NO_ACCESS, "ERROR", BoxForm::Error,
     "Fail to access.\nPlease check access control.",
     "アクセス失敗です\n実行権を確認してください。"},
    {MSG_SAME_VALUE, "ERROR", BoxForm::Error,
     "Same Value, not changed",
     "値が同じなので書き換えません"},
    {MSG_NOT_COMPATIBLE, "WARNING", BoxForm::Warning,
     "It's not compatible value.\nRealy rewrite ?",
     "値に互換性がありません。\n本当に書き換えますか？"},
    {MSG_ACTIVE_PARTITION, "WARNING", BoxForm::Warning,
     "It's active patition, and very dangerous to rewrite.\nRealy rewrite ?",
     "これはActive Patitionなので書き換えるのは非常に危険です\n本当に書き換えますか？"},
    {MSG_CONFIRM_REWRITE, "Caution", BoxForm::Confirmation,
     "Can you rewrite PhysicalDrive%d-Patition%d will be change from 0x%02X(%d) to 0x%02X(%d) ?",
     "物理ドライブ%dのパーティション%dを0x%02X(%d)から0x%02X(%d)に書き換えていいですか？"},
    {MSG_CONFIRM_RELEASE, "WARNING", BoxForm::Warning,
     "If it executes, the PhysicalDrive%d data is deleted.\nRealy release ?",
     "物理ドライブ%dのデータが消えます。\n本当に開放しますか？"},
    {MSG_ACCESS_FAILED, "ERROR", BoxForm::Error,
     "Fail to access",
     "アクセス失敗です"},
    // A notice under the caption "CAUTION", as it has always been shown.
    {MSG_REWROTE, "CAUTION", BoxForm::Notice,
     "Rewrote",
     "書き換えました"},
    // "Error" in this case and as a notice, unlike the other errors' "ERROR": kept on purpose.
    {MSG_REWRITE_FAILED, "Error", BoxForm::Notice,
     "Fail to Rewrite",
     "書き換え失敗"},
    // Only one byte can be stored; a larger code would be confirmed as one value and written as another.
    {MSG_CODE_TOO_LARGE, "ERROR", BoxForm::Error,
     "Too large value, not changed.\nPlease input 00 to FF.",
     "値が大きすぎるので書き換えません\n00からFFまでで入力してください。"},
    // A volume on the disk could not be locked for the write.
    {MSG_DISK_IN_USE, "ERROR", BoxForm::Error,
     "The disk is in use by another program, not changed.\nPlease close it and retry.",
     "ディスクが他のプログラムで使用中なので書き換えません\nそのプログラムを終了してから再実行してください。"},
    // The disk no longer holds, at the confirmed place, the code the list showed.
    {MSG_DISK_CHANGED, "ERROR", BoxForm::Error,
     "The disk has changed since it was listed, not changed.\nPlease check the list and retry.",
     "一覧を作った後でディスクが変わったので書き換えません\n一覧を確かめてから再実行してください。"},
    {MSG_NO_WINDOW, "ERROR", BoxForm::Error,
     "Fail to create the window.",
     "ウィンドウを作成できません"},
};

// Each entry stands at the index of its id, since ShowMessage looks a message up by its id.
constexpr bool IdsMatchTheirPlaces() {
    for (int i = 0; i < MESSAGE_COUNT; ++i) {
        if (MESSAGE_TEXTS[i].id != i) return false;
    }
    return true;
}
static_assert(IdsMatchTheirPlaces(), "MESSAGE_TEXTS lists the messages in the order of MessageId");

const ButtonCaption BUTTON_CAPTIONS[BUTTON_CAPTION_COUNT] = {
    {IDC_REWRITE, "ReWrite", "書き換え"},
    // 再読込み once the program has set its language, 再読み込み in the dialog template before
    // that: both kept as users have always seen them.
    {IDC_RELOAD, "ReLoad", "再読込み"},
    {IDC_RELEASE, "Release", "開放"},
};

const ColumnTitle COLUMN_TITLES[COLUMN_COUNT] = {
    {"Drive", "Drive", 64},
    {"Active", "Active", 48},
    {"Size", "容量", 64},
    {"Type", "Type", 40},
    {"Explanation", "説明", 216},
};
