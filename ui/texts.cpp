// The interface texts of both languages, in one place for translators. This file is compiled with
// -fexec-charset=CP932, so the Japanese literals below are stored as code page 932 bytes.
#include "ui/texts.h"

#include <cstddef>

#include "resources/resource.h"
#include "text/packed_text.h"

// The texts are kept word for word as the program's users know them: the spellings "Realy",
// "Patition" and "Fail to access", the captions "Error", "ERROR", "CAUTION" and "Caution" as each
// box has always had them, and "Rewrote" as a notice. They are not typing errors to correct.
namespace {

// The catalogue as it is written; only the compact form built from it below is stored.
struct MessageEntry {
    MessageId id;
    const char* caption;
    BoxForm form;
    const char* english;
    const char* japanese;  // code page 932
};

struct WordEntry {
    WordId id;
    const char* english;
    const char* japanese;  // code page 932
};

constexpr MessageEntry MESSAGE_TEXTS[MESSAGE_COUNT] = {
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
    // Another program holds a volume of the disk open, so it could not be locked for the write.
    {MSG_DISK_IN_USE, "ERROR", BoxForm::Retry,
     "The disk is in use by another program, not changed.\nPlease close it and retry.",
     "ディスクが他のプログラムで使用中なので書き換えません\nそのプログラムを終了してから再実行してください。"},
    // The disk no longer holds, at the confirmed place, the code the list showed.
    {MSG_DISK_CHANGED, "ERROR", BoxForm::Error,
     "The disk has changed since it was listed, not changed.\nPlease check the list and retry.",
     "一覧を作った後でディスクが変わったので書き換えません\n一覧を確かめてから再実行してください。"},
    {MSG_NO_WINDOW, "ERROR", BoxForm::Error,
     "Fail to create the window.",
     "ウィンドウを作成できません"},
    // The copy of the sector or the change record could not be written in the machine's folder for
    // them; why, where the program knows, follows on a line of its own.
    {MSG_COPY_NOT_SAVED, "WARNING", BoxForm::Warning,
     "The sector could not be saved, so this change cannot be undone.\nChange it anyway?",
     "変更前のセクターを保存できませんでした。この変更は元に戻せなくなります。\nそれでも書き換えますか？"},
    {MSG_NOTHING_TO_UNDO, "CAUTION", BoxForm::Notice,
     "There is no change to undo.",
     "元に戻せる変更はありません。"},
    // Drive, entry, the code written twice, the code put back twice.
    {MSG_CONFIRM_UNDO_REWRITE, "Caution", BoxForm::Confirmation,
     "Undo the change to PhysicalDrive%d, partition %d, from 0x%02X(%d) back to 0x%02X(%d)?",
     "物理ドライブ%dのパーティション%dへの変更を取り消して、0x%02X(%d)を0x%02X(%d)に戻していいですか？"},
    {MSG_CONFIRM_UNDO_RELEASE, "Caution", BoxForm::Confirmation,
     "Undo the release of PhysicalDrive%d and write its boot record back?",
     "物理ドライブ%dの開放を取り消して、ブートレコードを書き戻していいですか？"},
    {MSG_UNDO_DISK_CHANGED, "ERROR", BoxForm::Error,
     "The disk no longer holds what that change wrote, not undone.",
     "ディスクの内容がその変更の後で変わったので、元に戻しません。"},
    // The copy's bare name, as the change record names it.
    {MSG_COPY_MISSING, "ERROR", BoxForm::Error,
     "The saved copy %s cannot be read, not undone.",
     "保存したコピー%sを読めないので、元に戻しません。"},
    {MSG_COPY_DIFFERS, "ERROR", BoxForm::Error,
     "The saved copy %s is not what was saved, not undone.",
     "保存したコピー%sが保存したときと違うので、元に戻しません。"},
    // The warnings of a rewrite that breaks more than its own partition, in the order they come.
    {MSG_WARN_GPT, "WARNING", BoxForm::Warning,
     "Type EE marks the protective entry of a GPT disk. Changing to or from EE makes Windows read the whole disk another way; its partitions may disappear.\nRewrite anyway?",
     "種類EEはGPTディスクの保護エントリを表します。EEに、またはEEから書き換えると、Windowsはディスク全体を別の形式で読み、パーティションが見えなくなることがあります。\nそれでも書き換えますか？"},
    {MSG_WARN_DYNAMIC, "WARNING", BoxForm::Warning,
     "Type 42 marks a dynamic disk. Changing to or from 42 can make its volumes unreadable.\nRewrite anyway?",
     "種類42はダイナミックディスクを表します。42に、または42から書き換えると、そのボリュームが読めなくなることがあります。\nそれでも書き換えますか？"},
    {MSG_WARN_STORAGE_SPACES, "WARNING", BoxForm::Warning,
     "Type E7 marks a disk of a Storage Spaces pool. Changing to or from E7 can make the pool and its spaces unreadable.\nRewrite anyway?",
     "種類E7は記憶域プールのディスクを表します。E7に、またはE7から書き換えると、記憶域プールとその記憶域が読めなくなることがあります。\nそれでも書き換えますか？"},
    {MSG_WARN_EXTENDED, "WARNING", BoxForm::Warning,
     "Types 05, 0F and 85 mark an extended partition, which holds logical partitions. Changing a partition into or out of one makes Windows read its contents another way; data may seem to disappear.\nRewrite anyway?",
     "種類05、0F、85は論理パーティションを収める拡張パーティションを表します。拡張パーティションに、または拡張パーティションから書き換えると、Windowsは中身を別の形式で読み、データが見えなくなることがあります。\nそれでも書き換えますか？"},
    {MSG_WARN_EMPTY, "WARNING", BoxForm::Warning,
     "Type 00 marks an empty entry: once changed to 00, the partition disappears from Windows.\nRewrite anyway?",
     "種類00は空のエントリを表します。00に書き換えると、パーティションはWindowsから見えなくなります。\nそれでも書き換えますか？"},
    {MSG_WARN_BITLOCKER, "WARNING", BoxForm::Warning,
     "This disk holds the running Windows and a BitLocker volume. After the change Windows may ask for the recovery key at the next start; suspend BitLocker first.\nRewrite anyway?",
     "このディスクには実行中のWindowsとBitLockerのボリュームがあります。変更後の次回起動時に回復キーを求められることがあります。先にBitLockerの保護を中断してください。\nそれでも書き換えますか？"},
    // The volumes that can never be locked while the program or Windows runs: no retry helps.
    {MSG_IN_USE_PROGRAM, "ERROR", BoxForm::Error,
     "The disk is in use, not changed.\nThis program runs from that volume; copy it to another drive and run it from there.",
     "ディスクが使用中なので書き換えません\nこのプログラムはこのボリュームから実行されています。別のドライブにコピーしてから実行してください。"},
    {MSG_IN_USE_SYSTEM, "ERROR", BoxForm::Error,
     "The disk is in use, not changed.\nThat volume holds the running Windows or a page file, which cannot be locked while Windows runs.",
     "ディスクが使用中なので書き換えません\nそのボリュームには実行中のWindowsかページファイルがあり、Windowsの実行中はロックできません。"},
    {MSG_IN_USE_TOO_MANY, "ERROR", BoxForm::Error,
     "The disk is in use, not changed.\nIt holds more volumes than can be locked at once.",
     "ディスクが使用中なので書き換えません\n一度にロックできる数より多くのボリュームがあります。"},
    // ReWrite on a GPT row with a text that is no four-digit code of the GPT types known here; the
    // text as typed (blanks around dropped, shown safe).
    {MSG_GPT_CODE_NOT_USABLE, "ERROR", BoxForm::Error,
     "%s is not a GPT type code this program can use, not changed.",
     "%sはこのプログラムが扱えるGPTの種類コードではないので書き換えません"},
    // Drive, partition number, its name (or its type's name when it has none).
    {MSG_CONFIRM_GPT_HIDE, "Caution", BoxForm::Confirmation,
     "Hide PhysicalDrive%d partition %d (%s)?",
     "物理ドライブ%dのパーティション%d（%s）を隠していいですか？"},
    {MSG_CONFIRM_GPT_SHOW, "Caution", BoxForm::Confirmation,
     "Show PhysicalDrive%d partition %d (%s) again?",
     "物理ドライブ%dのパーティション%d（%s）を再び表示していいですか？"},
    {MSG_CONFIRM_UNDO_GPT_HIDE, "Caution", BoxForm::Confirmation,
     "Undo hiding PhysicalDrive%d partition %d (%s)?",
     "物理ドライブ%dのパーティション%d（%s）を隠したのを取り消していいですか？"},
    {MSG_CONFIRM_UNDO_GPT_SHOW, "Caution", BoxForm::Confirmation,
     "Undo showing PhysicalDrive%d partition %d (%s)?",
     "物理ドライブ%dのパーティション%d（%s）を表示したのを取り消していいですか？"},
    // Drive, then the reason on a line of its own.
    {MSG_GPT_DAMAGED, "ERROR", BoxForm::Error,
     "The GPT of PhysicalDrive%d does not check, not changed.\n%s",
     "物理ドライブ%dのGPTが正しくないので書き換えません\n%s"},
    // A GPT edit, or a rewrite of an MBR entry other than the protective one, on a hybrid MBR.
    {MSG_WARN_HYBRID, "WARNING", BoxForm::Warning,
     "This disk uses a hybrid MBR: its MBR entries and its GPT each describe the same partitions, and changing one does not change the other.\nRewrite anyway?",
     "このディスクはハイブリッドMBRを使っています。MBRのエントリとGPTがそれぞれ同じパーティションを記録しているため、一方を変えてももう一方は変わりません。\nそれでも書き換えますか？"},
    // The copy's bare name: a program without administrator rights could have replaced it.
    {MSG_COPY_UNPROTECTED, "ERROR", BoxForm::Error,
     "The saved copy %s can be changed without administrator rights, not undone.",
     "保存したコピー%sは管理者権限がなくても変更できるので、元に戻しません。"},
    // The edit lock's name is held by an object no administrator owns: no retry helps.
    {MSG_EDIT_LOCK_TAKEN, "ERROR", BoxForm::Error,
     "Another program holds the lock on disk edits, not changed.",
     "別のプログラムがディスク編集のロックを持っているので書き換えません"},
    // The machine's folder for the copies belongs to a user who is no administrator (anyone may
    // make a folder there first): its path, its owner, the name it would be moved aside to.
    {MSG_FOLDER_FOREIGN, "WARNING", BoxForm::Warning,
     "The folder %s belongs to %s, who is not an administrator, so no copy can be kept there.\nMove it aside as %s without reading anything in it, and make a new folder that only administrators can change?",
     "フォルダー%sの所有者は管理者ではない%sなので、コピーを保存できません。\n中身を読まずに名前を%sに変えて退避し、管理者だけが変更できるフォルダーを新しく作りますか？"},
    // A code of 05, 0F or 85 typed for a logical row: its EBR would hold a second link.
    {MSG_LOGICAL_NOT_EXTENDED, "ERROR", BoxForm::Error,
     "A logical partition cannot become an extended one, not changed.",
     "論理パーティションは拡張パーティションにできないので書き換えません"},
    // Drive, then the reason on a line of its own.
    {MSG_CHAIN_DAMAGED, "ERROR", BoxForm::Error,
     "The logical partitions of PhysicalDrive%d do not check, not changed.\n%s",
     "物理ドライブ%dの論理パーティションが正しくないので書き換えません\n%s"},
    // The undo of a logical rewrite whose partition the list does not show (its code made it
    // none): drive, the EBR's sector as digits, the code written twice, the code put back twice.
    {MSG_CONFIRM_UNDO_LOGICAL_AT, "Caution", BoxForm::Confirmation,
     "Undo the change to PhysicalDrive%d, the logical partition whose EBR is sector %s, from 0x%02X(%d) back to 0x%02X(%d)?",
     "物理ドライブ%dの、EBRがセクター%sにある論理パーティションへの変更を取り消して、0x%02X(%d)を0x%02X(%d)に戻していいですか？"},
    // From or to a type only Windows manages (Microsoft reserved, LDM, Storage Spaces, cluster
    // metadata, shadow copy), which the system's own tools refuse too; the type as
    // "0C01 Microsoft reserved", or its name alone where it has no code.
    {MSG_GPT_TYPE_WINDOWS_ONLY, "ERROR", BoxForm::Error,
     "Partitions of type %s are managed by Windows alone, not changed.",
     "種類%sのパーティションはWindowsだけが管理するので書き換えません"},
    // A type's code ("EF00", or an MBR type's "27"), then what it marks (a word below).
    {MSG_WARN_START_TYPE, "WARNING", BoxForm::Warning,
     "Type %s marks %s. Changing to or from it can keep Windows or the machine from starting, or the partition from being read.\nRewrite anyway?",
     "種類%sは%sを表します。この種類に、またはこの種類から書き換えると、Windowsやパソコンが起動しなくなったり、パーティションが読めなくなったりすることがあります。\nそれでも書き換えますか？"},
    // Drive, partition number, its name, the type before and the type after, each as
    // "0700 Microsoft basic data".
    {MSG_CONFIRM_GPT_TYPE, "Caution", BoxForm::Confirmation,
     "Change the type of PhysicalDrive%d partition %d (%s) from %s to %s?",
     "物理ドライブ%dのパーティション%d（%s）の種類を%sから%sに書き換えていいですか？"},
    // The same for the undo: the change's types, the one it wrote last.
    {MSG_CONFIRM_UNDO_GPT_TYPE, "Caution", BoxForm::Confirmation,
     "Undo changing the type of PhysicalDrive%d partition %d (%s) from %s to %s?",
     "物理ドライブ%dのパーティション%d（%s）の種類を%sから%sに書き換えたのを取り消していいですか？"},
    // Drive and partition (as the list numbers it), then a line: the letter given in place of the
    // one in use, or that none could be given.
    {MSG_LETTER_AT_START, "CAUTION", BoxForm::Notice,
     "PhysicalDrive%d partition %d is shown again.\n%s",
     "物理ドライブ%dのパーティション%dが再び表示されました。\n%s"},
    // The drive and the file's path (a wide name).
    {MSG_TABLE_SAVED, "CAUTION", BoxForm::Notice,
     "The table of PhysicalDrive%d is saved in %s.",
     "物理ドライブ%dのテーブルを%sに保存しました。"},
    // The drive and the file's path (a wide name); why follows on a line of its own.
    {MSG_TABLE_NOT_SAVED, "ERROR", BoxForm::Error,
     "The table of PhysicalDrive%d could not be saved in %s.",
     "物理ドライブ%dのテーブルを%sに保存できませんでした。"},
    {MSG_TABLE_NOT_READ, "ERROR", BoxForm::Error,
     "The table of PhysicalDrive%d cannot be read.",
     "物理ドライブ%dのテーブルを読めません。"},
    // The drive, the most EBRs and the largest entry array a table may have.
    {MSG_TABLE_TOO_LARGE, "ERROR", BoxForm::Error,
     "The table of PhysicalDrive%d is too large (at most %u EBRs, arrays of %u bytes).",
     "物理ドライブ%dのテーブルが大きすぎます（EBR%u個、配列%uバイトまで）。"},
    // Restore table. The file's name is the box's %s; its reason, where Windows gives one, follows.
    {MSG_OPEN_DIALOG_FAILED, "ERROR", BoxForm::Error,
     "The file dialog cannot be opened, not changed.",
     "ファイルを選ぶ画面を開けないので書き換えません。"},
    {MSG_TABLE_FILE_UNREADABLE, "ERROR", BoxForm::Error,
     "%s cannot be read, not changed.",
     "%sを読めないので書き換えません。"},
    // Takes the largest file read, in bytes, as %u.
    {MSG_TABLE_FILE_TOO_LARGE, "ERROR", BoxForm::Error,
     "%s is larger than a saved table can be (%u bytes), not changed.",
     "%sは保存したテーブルのファイルとしては大きすぎる（%uバイトまで）ので書き換えません。"},
    {MSG_TABLE_NO_EXACT_COPY, "ERROR", BoxForm::Error,
     "%s holds no exact copy of a table: restore it with sfdisk, not changed.",
     "%sにはテーブルの正確なコピーがありません。sfdiskで復元してください。書き換えません。"},
    {MSG_TABLE_FILE_DAMAGED, "ERROR", BoxForm::Error,
     "%s is damaged, not changed.",
     "%sは壊れているので書き換えません。"},
    // The disk the file was saved from, as its first line names it.
    {MSG_TABLE_OTHER_DISK, "ERROR", BoxForm::Error,
     "This table was saved from another disk (%s), not changed.",
     "このテーブルは別のディスク（%s）から保存したものなので書き換えません。"},
    // The limit of one change: sector zero, %d EBRs, two GPT headers, two arrays of %d entries of 128 bytes.
    {MSG_RESTORE_TOO_LARGE, "ERROR", BoxForm::Error,
     "This table is larger than a restore writes, not changed.\nAt most: sector zero, %d EBRs, both GPT headers and two arrays of %d entries of 128 bytes.",
     "このテーブルは復元で書ける大きさを超えているので書き換えません。\n上限：セクター0、EBR %d個、GPTヘッダー2つ、128バイトのエントリー%d個の配列2つ。"},
    {MSG_TABLE_DYNAMIC, "ERROR", BoxForm::Error,
     "This is a dynamic disk's table, which only Windows manages, not changed.",
     "これはWindowsだけが管理するダイナミックディスクのテーブルなので書き換えません。"},
    {MSG_TABLE_STORAGE_POOL, "ERROR", BoxForm::Error,
     "This is the table of a disk in a storage pool, which only Windows manages, not changed.",
     "これはWindowsだけが管理する記憶域プールのディスクのテーブルなので書き換えません。"},
    // The first problem the checks found follows on a line of its own.
    {MSG_TABLE_DOES_NOT_CHECK, "ERROR", BoxForm::Error,
     "The table in %s does not check, not changed.",
     "%sのテーブルに問題があるので書き換えません。"},
    {MSG_TABLE_SAME_PROBLEM, "WARNING", BoxForm::Warning,
     "The table in %s does not check, and the disk's own table did not in the same way when it was saved.\nRestore it as it was saved?",
     "%sのテーブルには問題があります。保存したときのディスクのテーブルにも同じ問題がありました。\n保存したとおりに復元しますか？"},
    {MSG_TABLE_ALREADY_ON_DISK, "CAUTION", BoxForm::Notice,
     "The disk already holds this table.",
     "ディスクはすでにこのテーブルのとおりです。"},
    // Drive, file, the sectors that differ, all the table's sectors; what changes follows.
    {MSG_CONFIRM_RESTORE, "Caution", BoxForm::Warning,
     "Restore the table of PhysicalDrive%d from %s?\n%d of its %d sectors differ and are written:",
     "物理ドライブ%dのテーブルを%sから復元していいですか？\n%d個のセクター（全%d個）が違うので書き込みます："},
    // Drive and the sectors put back.
    {MSG_CONFIRM_UNDO_RESTORE, "Caution", BoxForm::Confirmation,
     "Undo the restore of the table of PhysicalDrive%d and write its %d sectors back?",
     "物理ドライブ%dのテーブルの復元を取り消して、%d個のセクターを書き戻していいですか？"},
};

constexpr WordEntry WORD_TEXTS[WORD_COUNT] = {
    {WORD_MENU_UNDO, "&Undo\tCtrl+Z", "元に戻す(&U)\tCtrl+Z"},
    {WORD_MENU_HIDE, "&Hide", "隠す(&H)"},
    {WORD_MENU_UNHIDE, "U&nhide", "表示する(&N)"},
    {WORD_MENU_COPY, "&Copy", "コピー(&C)"},
    {WORD_REMOVABLE, "removable", "リムーバブル"},
    {WORD_WRITE_PROTECTED, "The disk is write-protected.", "ディスクが書き込み禁止になっています。"},
    {WORD_NOT_READY, "The drive is not ready.", "ドライブの準備ができていません。"},
    {WORD_REMOVED, "The disk has been removed.", "ディスクが取り外されています。"},
    {WORD_DISK_HELD, "Another program holds the disk.", "別のプログラムがディスクを使っています。"},
    {WORD_WRITE_REFUSED,
     "Windows refused the write (a volume may still be mounted, or security software may block writes to disk sectors).",
     "Windowsが書き込みを拒否しました（ボリュームがマウントされたままか、セキュリティソフトがディスクへの直接書き込みを止めている可能性があります）。"},
    {WORD_ERROR_CODE, "(error %u)", "（エラー %u）"},
    {WORD_GPT_PRIMARY_BAD, "Its primary copy is damaged; the list shows the backup copy.",
     "プライマリのコピーが壊れています。一覧はバックアップのコピーを表示しています。"},
    {WORD_GPT_BACKUP_BAD, "Its backup copy at the end of the disk is damaged or cannot be read.",
     "ディスクの最後にあるバックアップのコピーが壊れているか、読めません。"},
    {WORD_GPT_COPIES_DIFFER, "Its two copies do not say the same.",
     "二つのコピーの内容が一致しません。"},
    {WORD_GPT_BOTH_BAD, "Neither of its two copies can be read as a GPT.",
     "二つのコピーのどちらもGPTとして読めません。"},
    // The last line of a hide's confirmation, where its volume has a letter.
    {WORD_LETTER_REMOVED_NOW, "Its drive letter %s is removed now.", "ドライブ文字%sは削除されます。"},
    // Lines of the box after a change written.
    {WORD_LETTER_NOT_REMOVED, "Its drive letter %s could not be removed; remove it in Disk Management.",
     "ドライブ文字%sを削除できませんでした。「ディスクの管理」で削除してください。"},
    {WORD_LETTER_NOT_GIVEN_BACK, "Its drive letter %s could not be given back; assign one in Disk Management.",
     "ドライブ文字%sを元に戻せませんでした。「ディスクの管理」で割り当ててください。"},
    {WORD_NOT_TAKEN_YET,
     "Windows has not taken the change yet; it does when the disk is plugged in again or Windows restarts.",
     "Windowsにはまだ変更が反映されていません。ディスクを接続し直すか、Windowsを再起動すると反映されます。"},
    {WORD_GPT_OVERLAP, "Partitions %d and %d overlap.", "パーティション%dと%dが重なっています。"},
    {WORD_GPT_OUTSIDE, "Partition %d lies outside the disk's usable sectors.",
     "パーティション%dがディスクの使用できる範囲の外にあります。"},
    {WORD_GPT_ENDS_BEFORE_START, "Partition %d ends before it starts.",
     "パーティション%dの終わりが始まりより前にあります。"},
    {WORD_GPT_SAME_GUID, "Partitions %d and %d have the same unique GUID.",
     "パーティション%dと%dの固有GUIDが同じです。"},
    {WORD_GPT_LAYOUT, "Its header or its partition entry array is laid out wrongly.",
     "ヘッダーまたはパーティションエントリ配列の配置が正しくありません。"},
    {WORD_FOLDER_UNPROTECTED, "The folder %s can be changed without administrator rights, so no copy is kept there.",
     "フォルダー%sは管理者権限がなくても変更できるので、コピーを保存しません。"},
    {WORD_RECORD_UNPROTECTED, "The change record %s can be changed without administrator rights, so it is not used.",
     "変更記録%sは管理者権限がなくても変更できるので、使いません。"},
    {WORD_NO_FOLDER, "The folder for the copies could not be found.",
     "コピーを保存するフォルダーが見つかりません。"},
    {WORD_FOLDER_NOT_MOVED, "The folder %s could not be moved aside.", "フォルダー%sを退避できませんでした。"},
    {WORD_CHAIN_LOOP, "An EBR links back to a sector already passed.",
     "EBRのリンクが、すでにたどったセクターに戻っています。"},
    {WORD_CHAIN_LINK_OUTSIDE, "An EBR links outside the extended partition.",
     "EBRのリンクが拡張パーティションの外を指しています。"},
    {WORD_CHAIN_LEAVES_PLACE, "Logical partition %d leaves its place in the extended partition.",
     "論理パーティション%dが拡張パーティション内の範囲からはみ出しています。"},
    {WORD_CHAIN_BAD_EBR, "An EBR has no boot signature or cannot be read.",
     "EBRにブートシグネチャがないか、EBRを読めません。"},
    {WORD_CHAIN_TWO_ENTRIES, "An EBR holds two partitions or two links.",
     "EBRにパーティションかリンクが二つあります。"},
    {WORD_CHAIN_TOO_MANY, "It holds more than 128 logical partitions.",
     "論理パーティションが128個を超えています。"},
    {WORD_CHAIN_COVERS_EBR, "Logical partition %d covers the EBR of partition %d.",
     "論理パーティション%dがパーティション%dのEBRに重なっています。"},
    // An EBR that holds a link only.
    {WORD_CHAIN_COVERS_EMPTY_EBR, "Logical partition %d covers an EBR of its chain.",
     "論理パーティション%dがチェーンのEBRに重なっています。"},
    {WORD_CHAIN_OVERLAP, "Logical partitions %d and %d overlap.", "論理パーティション%dと%dが重なっています。"},
    {WORD_CHAIN_TOO_MANY_EBRS, "It has more than 256 EBRs.", "EBRが256個を超えています。"},
    {WORD_GPT_TYPE_BITS_CLEARED, "Its type's attribute bits %04X are cleared.",
     "種類固有の属性ビット%04Xは消去されます。"},
    {WORD_GPT_REQUIRED_KEPT,
     "Its attribute bit 0 (required by the platform) stays set: Windows takes the partition for no volume and does not mount it.",
     "属性ビット0（プラットフォームに必要）は設定されたままです。Windowsはこのパーティションをボリュームとして扱わず、マウントしません。"},
    {WORD_GPT_ROLE_EFI_SYSTEM, "the EFI system partition, from which the machine starts",
     "パソコンが起動するEFIシステムパーティション"},
    {WORD_GPT_ROLE_RECOVERY, "the Windows recovery partition", "Windowsの回復パーティション"},
    {WORD_LETTER_ARRIVES_LATER,
     "Windows shows the partition again when the disk is plugged in again or Windows restarts; start Morvane then to give it its drive letter %s.",
     "ディスクを接続し直すかWindowsを再起動すると、Windowsはパーティションを再び表示します。そのときにMorvaneを起動すると、ドライブ文字%sを割り当てます。"},
    {WORD_LETTER_GIVEN_ANOTHER, "Its drive letter is %s now (%s is in use).",
     "ドライブ文字は%sになりました（%sは使用中です）。"},
    {WORD_GPT_HIDDEN_ON_ARRIVAL,
     "Windows reads the hidden attribute only when the volume arrives (the disk plugged in again, or a restart), so until then programs can still reach the volume by its volume name.",
     "Windowsが隠し属性を読むのはボリュームの認識時（ディスクの再接続か再起動のとき）だけなので、それまではプログラムがボリューム名でボリュームにアクセスできます。"},
    {WORD_MENU_SAVE_TABLE, "&Save table...\tCtrl+S", "テーブルを保存(&S)...\tCtrl+S"},
    {WORD_MENU_CHECK_DISK, "Check &disk", "ディスクを検査(&D)"},
    {WORD_MENU_RESTORE_TABLE, "&Restore table...", "テーブルを復元(&R)..."},
    {WORD_CHECK_CAPTION, "Check disk: PhysicalDrive%d", "ディスクの検査: 物理ドライブ%d"},
    {WORD_BUTTON_COPY, "Copy", "コピー"},
    {WORD_BUTTON_CLOSE, "Close", "閉じる"},
    {WORD_TABLE_FILE_TYPE, "Tables (*.txt)", "テーブル (*.txt)"},
    {WORD_RESTORE_TITLE, "Restore table", "テーブルを復元"},
    {WORD_ALL_FILES, "All files (*.*)", "すべてのファイル (*.*)"},
    {WORD_RESTORE_NOW, "now:   %s", "現在： %s"},
    {WORD_RESTORE_AFTER, "after: %s", "復元後：%s"},
    {WORD_RESTORE_NONE, "(none)", "（なし）"},
    {WORD_RESTORE_MORE, "... and %d more partitions.", "……ほかに%d個のパーティション。"},
};

// Each entry stands at the index of its id, since ShowMessage looks a message up by its id.
constexpr bool IdsMatchTheirPlaces() {
    for (int i = 0; i < MESSAGE_COUNT; ++i) {
        if (MESSAGE_TEXTS[i].id != i) return false;
    }
    return true;
}
static_assert(IdsMatchTheirPlaces(), "MESSAGE_TEXTS lists the messages in the order of MessageId");

constexpr bool WordsMatchTheirPlaces() {
    for (int i = 0; i < WORD_COUNT; ++i) {
        if (WORD_TEXTS[i].id != i) return false;
    }
    return true;
}
static_assert(WordsMatchTheirPlaces(), "WORD_TEXTS lists the words in the order of WordId");

// The stored form: every text once in one block, each ended by its '\0', and for each message and
// word the offsets of its texts there. A caption is stored once for all the messages that share it.
struct StoredMessage {
    uint16_t caption;
    uint16_t english;
    uint16_t japanese;
    BoxForm form;
};

struct StoredWord {
    uint16_t english;
    uint16_t japanese;
};

constexpr size_t LengthOf(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

constexpr bool SameText(const char* a, const char* b) {
    size_t i = 0;
    for (; a[i] != '\0' && a[i] == b[i]; ++i) {
    }
    return a[i] == b[i];
}

// The caption of the first message before index that has the same caption, or index itself.
constexpr int FirstWithCaption(int index) {
    int first = 0;
    while (!SameText(MESSAGE_TEXTS[first].caption, MESSAGE_TEXTS[index].caption)) ++first;
    return first;
}

constexpr size_t CatalogueBytes() {
    size_t bytes = 0;
    for (int i = 0; i < MESSAGE_COUNT; ++i) {
        if (FirstWithCaption(i) == i) bytes += LengthOf(MESSAGE_TEXTS[i].caption) + 1;
        bytes += LengthOf(MESSAGE_TEXTS[i].english) + 1 + LengthOf(MESSAGE_TEXTS[i].japanese) + 1;
    }
    for (int i = 0; i < WORD_COUNT; ++i) {
        bytes += LengthOf(WORD_TEXTS[i].english) + 1 + LengthOf(WORD_TEXTS[i].japanese) + 1;
    }
    return bytes;
}

constexpr size_t CATALOGUE_BYTES = CatalogueBytes();
static_assert(CATALOGUE_BYTES <= 65535, "every text's offset fits in 16 bits");

struct CatalogueOffsets {
    StoredMessage messages[MESSAGE_COUNT];
    StoredWord words[WORD_COUNT];
};

struct Catalogue {
    char chars[CATALOGUE_BYTES];
    CatalogueOffsets offsets;
};

class CatalogueBuilder {
public:
    constexpr uint16_t Add(const char* text) {
        size_t start = used_;
        for (size_t i = 0; text[i] != '\0'; ++i) catalogue_.chars[used_++] = text[i];
        catalogue_.chars[used_++] = '\0';
        return uint16_t(start);
    }
    constexpr Catalogue Build() {
        for (int i = 0; i < MESSAGE_COUNT; ++i) {
            const MessageEntry& entry = MESSAGE_TEXTS[i];
            StoredMessage& stored = catalogue_.offsets.messages[i];
            int first = FirstWithCaption(i);
            stored.caption = first == i ? Add(entry.caption) : catalogue_.offsets.messages[first].caption;
            stored.english = Add(entry.english);
            stored.japanese = Add(entry.japanese);
            stored.form = entry.form;
        }
        for (int i = 0; i < WORD_COUNT; ++i) {
            catalogue_.offsets.words[i].english = Add(WORD_TEXTS[i].english);
            catalogue_.offsets.words[i].japanese = Add(WORD_TEXTS[i].japanese);
        }
        return catalogue_;
    }

private:
    Catalogue catalogue_{};
    size_t used_ = 0;
};

// Built and packed at compile time: the executable holds the packed bytes and the offsets, and
// the block is unpacked into g_chars where a text is first asked for (by the dialog's thread
// only: the first scan's thread asks for none).
constexpr Catalogue CATALOGUE = CatalogueBuilder().Build();
constexpr PackingOf<CATALOGUE_BYTES> CATALOGUE_PACKING = PackAtCompileTime<CATALOGUE_BYTES>(CATALOGUE.chars);
constexpr PackedText<CATALOGUE_PACKING.size> PACKED_CHARS =
    StoredPacking<CATALOGUE_PACKING.size>(CATALOGUE_PACKING);
static_assert(UnpacksTo<sizeof PACKED_CHARS.bytes, CATALOGUE_BYTES>(PACKED_CHARS, CATALOGUE.chars),
              "the packed catalogue gives every text back");
constexpr CatalogueOffsets OFFSETS = CATALOGUE.offsets;

char g_chars[CATALOGUE_BYTES];
bool g_unpacked = false;

const char* Chars() {
    if (!g_unpacked) {
        UnpackText(PACKED_CHARS.bytes, sizeof PACKED_CHARS.bytes, g_chars, CATALOGUE_BYTES);
        g_unpacked = true;
    }
    return g_chars;
}

}  // namespace

MessageText MessageTextOf(MessageId id) {
    const char* chars = Chars();
    const StoredMessage& stored = OFFSETS.messages[id];
    return {chars + stored.caption, stored.form, chars + stored.english, chars + stored.japanese};
}

const char* WordTextOf(WordId id, bool japanese) {
    return Chars() + (japanese ? OFFSETS.words[id].japanese : OFFSETS.words[id].english);
}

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
