// The installer's own texts. Include only from CP932-compiled sources: the
// literals become CP932 bytes.
#pragma once

namespace larkspan::text {

// Title of each message box in the install sequence and the system check.
inline constexpr char kCaption[] = "Larkspan";
inline constexpr char kOldWindows[] = "Windows 7以降の64ビットオペレーティングシステムにインストールして下さい。";
inline constexpr char kNot64Bit[] = "64ビットオペレーティングシステムにインストールして下さい。";
inline constexpr char kQuintaraRunning[] = "Quintaraが起動中です。\nインストールを中止します。";
inline constexpr char kTidewellRunning[] = "Tidewellが起動中です。\nインストールを中止します。";
// Shown when the install folder is missing; kInstallIntoExisting is asked when it exists but
// records no data folder. Only a yes goes on.
inline constexpr char kCreateInstallFolder[] = "インストールフォルダが存在しません。\n作成しますか？";
// The recorded data folder goes between head and tail, inside the brackets: "C:\D" gives "[C:\D]".
inline constexpr char kAlreadyInstalledHead[] = "インストールフォルダには[Quintara]が既にインストールされています。\nデータフォルダは既存の設定[";
inline constexpr char kAlreadyInstalledTail[] = "]を使用します。";
inline constexpr char kInstallIntoExisting[] = "インストールフォルダが存在します。\nインストールしてよろしいですか？";
// Joined as head, data folder, middle, receive folder, tail; the brackets close across the pieces,
// so change them together.
inline constexpr char kNestedFoldersHead[] = "データフォルダ[";
inline constexpr char kNestedFoldersMiddle[] = "]と受信フォルダ[";
inline constexpr char kNestedFoldersTail[] =
    "]が重なっています。\n受信画像登録は受信フォルダ内のファイルをすべて読み込んで削除するため、データベースが失われます。\n"
    "インストールを中止します。";
inline constexpr char kFailed[] = "インストール中に異常が発生しました。\nインストールを中止します。";
// Only a warning: kDone still follows it.
inline constexpr char kNoShortcut[] = "Quintaraのショートカットが作成できませんでした。\n手動で作成してください。";
inline constexpr char kDone[] = "インストールが終了しました。";
inline constexpr char kConfirmCancel[] = "インストールを終了しますか？";
// Stored in the shortcut as its description, not shown in a box.
inline constexpr char kShortcutDescription[] = "Quintaraへのショートカット";
inline constexpr char kBrowseInstallTitle[] = "インストールフォルダを選択して下さい";
inline constexpr char kBrowseDataTitle[] = "データフォルダを選択して下さい";

}  // namespace larkspan::text
