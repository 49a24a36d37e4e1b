<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
<context>
    <name>dorvane</name>
    <message>
        <source>アクセスが拒否されました</source>
        <translation>Permission denied</translation>
    </message>
    <message>
        <source>操作が許可されていません</source>
        <translation>Operation not permitted</translation>
    </message>
    <message>
        <source>ファイルまたはディレクトリがありません</source>
        <translation>No such file or directory</translation>
    </message>
    <message>
        <source>ディレクトリではありません</source>
        <translation>Not a directory</translation>
    </message>
    <message>
        <source>ディレクトリです</source>
        <translation>Is a directory</translation>
    </message>
    <message>
        <source>読み取り専用のファイルシステムです</source>
        <translation>Read-only file system</translation>
    </message>
    <message>
        <source>入出力エラーです</source>
        <translation>Input/output error</translation>
    </message>
    <message>
        <source>開いているファイルが多すぎます</source>
        <translation>Too many open files</translation>
    </message>
    <message>
        <source>システム全体で開いているファイルが多すぎます</source>
        <translation>Too many open files in the system</translation>
    </message>
    <message>
        <source>ファイル名が長すぎます</source>
        <translation>File name too long</translation>
    </message>
    <message>
        <source>シンボリックリンクの段数が多すぎます</source>
        <translation>Too many levels of symbolic links</translation>
    </message>
    <message>
        <source>デバイスに空き領域がありません</source>
        <translation>No space left on device</translation>
    </message>
    <message>
        <source>メモリが足りません</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>デバイスまたはリソースが使用中です</source>
        <translation>Device or resource busy</translation>
    </message>
    <message>
        <source>実行中のファイルです</source>
        <translation>Text file busy</translation>
    </message>
    <message>
        <source>引数が無効です</source>
        <translation>Invalid argument</translation>
    </message>
    <message>
        <source>ファイルハンドルが古くなっています</source>
        <translation>Stale file handle</translation>
    </message>
    <message>
        <source>接続がタイムアウトしました</source>
        <translation>Connection timed out</translation>
    </message>
    <message>
        <source>デバイスがありません</source>
        <translation>No such device</translation>
    </message>
    <message>
        <source>ファイルが大きすぎます</source>
        <translation>File too large</translation>
    </message>
    <message>
        <source>一時的に利用できません</source>
        <translation>Resource temporarily unavailable</translation>
    </message>
    <message>
        <source>割り込まれました</source>
        <translation>Interrupted</translation>
    </message>
    <message>
        <source>エラー %1 (%2)</source>
        <translation>Error %1 (%2)</translation>
    </message>
    <message>
        <source>撮影日時が実在しない日時です</source>
        <translation>The shooting date is no real date and time</translation>
    </message>
    <message>
        <source>撮影日時が1980年から2107年の範囲外です</source>
        <translation>The shooting date is outside 1980 to 2107</translation>
    </message>
    <message>
        <source>読み取り専用のファイルです</source>
        <translation>Read-only file</translation>
    </message>
    <message>
        <source>ファイルの所有者ではありません</source>
        <translation>Not the file&apos;s owner</translation>
    </message>
    <message>
        <source>通常のファイルではありません</source>
        <translation>Not a regular file</translation>
    </message>
    <message>
        <source>読み込んだ後にファイルが置き換えられました</source>
        <translation>The file was replaced after it was read</translation>
    </message>
    <message>
        <source>読み込みを拒否されました</source>
        <translation>Reading refused</translation>
    </message>
    <message>
        <source>タイムスタンプを設定できませんでした</source>
        <translation>The time stamp could not be set</translation>
    </message>
    <message>
        <source>フォルダーの一覧を読み込めません</source>
        <translation>The folder could not be listed</translation>
    </message>
    <message>
        <source>サイドカーの読み込みを拒否されました</source>
        <translation>Reading the sidecar refused</translation>
    </message>
    <message>
        <source>サイドカーが通常のファイルではありません</source>
        <translation>The sidecar is not a regular file</translation>
    </message>
    <message>
        <source>サイドカーが1 MiBを超えています</source>
        <translation>The sidecar is over 1 MiB</translation>
    </message>
    <message>
        <source>サイドカーが壊れているか日付がありません</source>
        <translation>The sidecar is malformed or has no date</translation>
    </message>
    <message>
        <source>画像・動画ファイル</source>
        <translation>Images and movies</translation>
    </message>
    <message>
        <source>JPEGファイル(*.JPG) (*.JPG *.JPE *.JPEG)</source>
        <translation>JPEG files(*.JPG) (*.JPG *.JPE *.JPEG)</translation>
    </message>
    <message>
        <source>すべてのファイル</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>コマンドライン</source>
        <translation>Command line</translation>
    </message>
    <message>
        <source>ウィンドウ</source>
        <translation>Window</translation>
    </message>
    <message>
        <source>元に戻す</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>やり直し</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>実行済み</source>
        <translation>Not undone</translation>
    </message>
    <message>
        <source>元に戻しました</source>
        <translation>Undone</translation>
    </message>
    <message>
        <source>一部を元に戻しました</source>
        <translation>Partly undone</translation>
    </message>
    <message>
        <source>やり直しました</source>
        <translation>Redone</translation>
    </message>
    <message>
        <source>一部をやり直しました</source>
        <translation>Partly redone</translation>
    </message>
    <message>
        <source>対象の実行が見つかりません</source>
        <translation>Its run is not in the journal</translation>
    </message>
    <message>
        <source>%1 の実行を元に戻す</source>
        <translation>Undoes the run of %1</translation>
    </message>
    <message>
        <source>%1 の実行をやり直す</source>
        <translation>Redoes the run of %1</translation>
    </message>
    <message>
        <source>スキップ: 実行の後で別のファイルに置き換えられています</source>
        <translation>skipped: another file has this name since the run</translation>
    </message>
    <message>
        <source>スキップ: 実行の後でタイムスタンプが変更されています</source>
        <translation>skipped: its time stamp was changed since the run</translation>
    </message>
    <message>
        <source>失敗: </source>
        <translation>failed: </translation>
    </message>
    <message>
        <source>途中で中止しました</source>
        <translation>Stopped part-way</translation>
    </message>
    <message>
        <source>%1 (途中で中止)</source>
        <translation>%1 (stopped part-way)</translation>
    </message>
    <message>
        <source>指定したフォルダーの外を指すリンクです</source>
        <translation>A link that leads outside the given folders</translation>
    </message>
    <message>
        <source>フォルダーへのリンクです (たどりません)</source>
        <translation>A link to a folder (not followed)</translation>
    </message>
    <message>
        <source>システムのフォルダーです (検索しません)</source>
        <translation>A system folder (not searched)</translation>
    </message>
    <message>
        <source>ジャーナル &quot;%1&quot; を読み込めません (%2)。最新の実行かもしれません。履歴から対象の実行を選ぶか、&quot;%3&quot; をフォルダー &quot;%4&quot; の外へ移してください。</source>
        <translation>The journal &quot;%1&quot; cannot be read (%2). It may be the newest run: choose the run in the history, or move &quot;%3&quot; out of the folder &quot;%4&quot;.</translation>
    </message>
    <message>
        <source>フォルダー &quot;%1&quot; にジャーナルがありません</source>
        <translation>There is no journal in the folder &quot;%1&quot;</translation>
    </message>
    <message>
        <source>フォルダー &quot;%1&quot; の実行はすべて元に戻してあります</source>
        <translation>Every run in the folder &quot;%1&quot; is undone</translation>
    </message>
    <message>
        <source>フォルダー &quot;%1&quot; に元に戻した実行はありません</source>
        <translation>No run in the folder &quot;%1&quot; is undone</translation>
    </message>
    <message>
        <source>&quot;%1&quot; は対象の実行を記録していない元に戻しのジャーナルです</source>
        <translation>&quot;%1&quot; is an undo that does not name the run it acted on</translation>
    </message>
    <message>
        <source>&quot;%1&quot; は対象の実行を記録していないやり直しのジャーナルです</source>
        <translation>&quot;%1&quot; is a redo that does not name the run it acted on</translation>
    </message>
    <message>
        <source>別のプロセス</source>
        <translation>another process</translation>
    </message>
    <message>
        <source>プロセス %1 (%2、%3 から)</source>
        <translation>process %1 (%2, since %3)</translation>
    </message>
    <message>
        <source>ジャーナル &quot;%1&quot; を開けません</source>
        <translation>The journal &quot;%1&quot; cannot be opened</translation>
    </message>
    <message>
        <source>&quot;%1&quot; はジャーナルではありません</source>
        <translation>&quot;%1&quot; is not a journal</translation>
    </message>
    <message>
        <source>ジャーナル &quot;%1&quot; を読み込めません</source>
        <translation>The journal &quot;%1&quot; cannot be read</translation>
    </message>
</context>
<context>
    <name>dorvane::HistoryDialog</name>
    <message>
        <source>履歴</source>
        <translation>History</translation>
    </message>
    <message>
        <source>日時</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>実行元</source>
        <translation>Run by</translation>
    </message>
    <message>
        <source>フォルダー</source>
        <translation>Folders</translation>
    </message>
    <message>
        <source>ファイル数</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>状態</source>
        <translation>State</translation>
    </message>
    <message numerus="yes">
        <source>%1 (ほか%n個)</source>
        <translation>
            <numerusform>%1 (and %n more)</numerusform>
            <numerusform>%1 (and %n more)</numerusform>
        </translation>
    </message>
    <message>
        <source>元に戻す(&amp;U)</source>
        <translation>&amp;Undo</translation>
    </message>
    <message>
        <source>やり直す(&amp;R)</source>
        <translation>&amp;Redo</translation>
    </message>
    <message>
        <source>ジャーナルはまだありません</source>
        <translation>No journal yet</translation>
    </message>
</context>
<context>
    <name>dorvane::RunRowsModel</name>
    <message>
        <source>元に戻しました</source>
        <translation>Undone</translation>
    </message>
    <message>
        <source>やり直しました</source>
        <translation>Redone</translation>
    </message>
    <message>
        <source>未処理 (中止)</source>
        <translation>Not reached (stopped)</translation>
    </message>
    <message>
        <source>変更なし</source>
        <translation>No change</translation>
    </message>
    <message>
        <source>変更予定</source>
        <translation>To change</translation>
    </message>
    <message>
        <source>失敗</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>不明</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>日付なし</source>
        <translation>no date</translation>
    </message>
    <message>
        <source>名前</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>フォルダー</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>現在の更新日時</source>
        <translation>Modified now</translation>
    </message>
    <message>
        <source>設定する日時</source>
        <translation>Date to set</translation>
    </message>
    <message>
        <source>情報源</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>結果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>対象外 (別のカメラ)</source>
        <translation>Left alone (another camera)</translation>
    </message>
</context>
<context>
    <name>dorvane::SettingsDialog</name>
    <message>
        <source>時計を写した写真</source>
        <translation>Photo of a clock</translation>
    </message>
    <message>
        <source>すべてのファイル</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>撮影日時</source>
        <translation>Date taken</translation>
    </message>
    <message>
        <source>デジタル化された日時</source>
        <translation>Date digitized</translation>
    </message>
    <message>
        <source>XMP (ファイル内またはサイドカー)</source>
        <translation>XMP (in the file or a sidecar)</translation>
    </message>
    <message>
        <source>Google テイクアウトの JSON</source>
        <translation>Google Takeout JSON</translation>
    </message>
    <message>
        <source>GPS の日時 (UTC)</source>
        <translation>GPS date and time (UTC)</translation>
    </message>
    <message>
        <source>ファイル名の日付</source>
        <translation>Date in the file name</translation>
    </message>
    <message>
        <source>最後に編集された日時</source>
        <translation>Date last edited</translation>
    </message>
    <message>
        <source>iCloud 写真の書き出しの CSV</source>
        <translation>iCloud Photos export CSV</translation>
    </message>
    <message>
        <source>フォルダー名の日付</source>
        <translation>Date in the folder names</translation>
    </message>
    <message>
        <source>設定</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>厳密に読む (日付を決まった場所でだけ探す)(&amp;R)</source>
        <translation>St&amp;rict reading (dates only where the format puts them)</translation>
    </message>
    <message>
        <source>自動</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>ジャーナルを残す (実行を元に戻せるように)(&amp;J)</source>
        <translation>Keep a &amp;journal (so that runs can be undone)</translation>
    </message>
    <message>
        <source>チェックした情報源を上から順に探し、最初に見つかった日付を使います</source>
        <translation>The checked sources are asked from the top down; the first date found is used</translation>
    </message>
    <message>
        <source>上へ(&amp;U)</source>
        <translation>Move &amp;up</translation>
    </message>
    <message>
        <source>下へ(&amp;D)</source>
        <translation>Move &amp;down</translation>
    </message>
    <message>
        <source>時差の分かる日付はその時刻で設定する(&amp;O)</source>
        <translation>Set a date with a known UTC &amp;offset as that moment</translation>
    </message>
    <message>
        <source>なし (例: +1:00, -0:30:15, +2 03:00)</source>
        <translation>none (e.g. +1:00, -0:30:15, +2 03:00)</translation>
    </message>
    <message>
        <source>すべての日付に足す時間: [+-][日 ]時:分[:秒]</source>
        <translation>Time added to every date: [+-][days ]hours:minutes[:seconds]</translation>
    </message>
    <message>
        <source>秒まで正確に設定する (2秒単位にしない)(&amp;P)</source>
        <translation>&amp;Precise to the second (not in steps of two seconds)</translation>
    </message>
    <message>
        <source>時計の写真から時刻のずれを求める</source>
        <translation>Shift from a photo of a clock</translation>
    </message>
    <message>
        <source>参照(&amp;B)...</source>
        <translation>&amp;Browse...</translation>
    </message>
    <message>
        <source>ずれを求める(&amp;C)</source>
        <translation>&amp;Compute shift</translation>
    </message>
    <message>
        <source>写真(&amp;F)</source>
        <translation>Photo (&amp;F)</translation>
    </message>
    <message>
        <source>本当の時刻(&amp;T)</source>
        <translation>&amp;True time</translation>
    </message>
    <message>
        <source>読み込みスレッド数(&amp;N)</source>
        <translation>&amp;Number of reading threads</translation>
    </message>
    <message>
        <source>日付の情報源 (上から順に)(&amp;S)</source>
        <translation>Date &amp;sources (in order)</translation>
    </message>
    <message>
        <source>時刻のずれ(&amp;H)</source>
        <translation>S&amp;hift</translation>
    </message>
    <message>
        <source>日付の情報源を1つ以上チェックしてください</source>
        <translation>Check at least one date source</translation>
    </message>
    <message>
        <source>時刻のずれ「%1」が読めません。[+-][日 ]時:分[:秒] で指定してください (時は0〜23、分と秒は0〜59)</source>
        <translation>The shift &quot;%1&quot; cannot be read. Write it as [+-][days ]hours:minutes[:seconds] (hours 0-23, minutes and seconds 0-59)</translation>
    </message>
    <message>
        <source>時計を写した写真を選んでください</source>
        <translation>Choose the photo of a clock</translation>
    </message>
    <message>
        <source>「%1」からは選んだ情報源で日付が読めません</source>
        <translation>&quot;%1&quot; gives no date from the chosen sources</translation>
    </message>
    <message>
        <source>写真の日付 %1、時刻のずれ %2</source>
        <translation>The photo&apos;s date %1, shift %2</translation>
    </message>
    <message>
        <source>すべてのカメラ (例: Canon/Canon EOS R5, NIKON)</source>
        <translation>Every camera (e.g. Canon/Canon EOS R5, NIKON)</translation>
    </message>
    <message>
        <source>Exif のメーカー/機種 (またはどちらか一方) がこれと同じファイルだけに日付を設定し、ほかのカメラのファイルはそのままにします (大文字と小文字は区別しません)</source>
        <translation>Only files whose Exif make/model (or either of them) is this get a date; other cameras&apos; files are left as they are (letter case ignored)</translation>
    </message>
    <message>
        <source>カメラ(&amp;M)</source>
        <translation>Ca&amp;mera</translation>
    </message>
    <message>
        <source>「%1」からは選んだ情報源で日付が読めないか、カメラ「%2」の写真ではありません</source>
        <translation>&quot;%1&quot; gives no date from the chosen sources, or is not a photo of the camera &quot;%2&quot;</translation>
    </message>
</context>
<context>
    <name>dorvane::TDorvaneForm</name>
    <message>
        <source>処理中... %1</source>
        <translation>Processing... %1</translation>
    </message>
    <message>
        <source>  失敗=%1</source>
        <translation>  failed=%1</translation>
    </message>
    <message>
        <source>  不明=%1</source>
        <translation>  unknown=%1</translation>
    </message>
    <message>
        <source>対象ディレクトリまたはファイルを指定してください (ドロップ可)</source>
        <translation>Choose folders or files (or drop them here)</translation>
    </message>
    <message>
        <source>設定ファイルを保存できません: </source>
        <translation>Cannot save the settings: </translation>
    </message>
    <message>
        <source>処理中です。中止して閉じますか?</source>
        <translation>A run is in progress. Stop it and close?</translation>
    </message>
    <message>
        <source>対象ファイルが見つかりませんでした</source>
        <translation>No matching files found</translation>
    </message>
    <message>
        <source>。</source>
        <translation>. </translation>
    </message>
    <message>
        <source>画像ディレクトリを追加</source>
        <translation>Add image folder</translation>
    </message>
    <message>
        <source>ファイル検索中...</source>
        <translation>Searching for files...</translation>
    </message>
    <message>
        <source>画像ファイルを追加</source>
        <translation>Add image files</translation>
    </message>
    <message>
        <source>残り約%1秒</source>
        <translation>About %1 s left</translation>
    </message>
    <message>
        <source>残り約%1分</source>
        <translation>About %1 min left</translation>
    </message>
    <message>
        <source>失敗・不明の理由:</source>
        <translation>Why files failed or stayed unknown:</translation>
    </message>
    <message>
        <source>  %1: %2件</source>
        <translation>  %1: %2</translation>
    </message>
    <message>
        <source>読み込めないディレクトリ (%1個):</source>
        <translation>Folders that could not be read (%1):</translation>
    </message>
    <message>
        <source>  ほか%1個</source>
        <translation>  and %1 more</translation>
    </message>
    <message>
        <source>ジャーナルのフォルダ &quot;%1&quot; は %2 が使用中です。ファイルは変更していません。</source>
        <translation>The journal folder &quot;%1&quot; is in use by %2. No file was changed.</translation>
    </message>
    <message>
        <source>ジャーナルを &quot;%1&quot; に作成できません (%2)。ファイルは変更していません。</source>
        <translation>Cannot create the journal in &quot;%1&quot; (%2). No file was changed.</translation>
    </message>
    <message>
        <source>ジャーナル &quot;%1&quot; を書き込めません (%2)</source>
        <translation>Cannot write the journal &quot;%1&quot; (%2)</translation>
    </message>
    <message>
        <source>ファイル &quot;%1&quot; を作成できません: %2</source>
        <translation>Cannot create the file &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Done</translation>
    </message>
    <message numerus="yes">
        <source>%nファイルのタイムスタンプを設定しました</source>
        <translation>
            <numerusform>Time stamp set on %n file</numerusform>
            <numerusform>Time stamps set on %n files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n個の対象ファイルがあります</source>
        <translation>
            <numerusform>%n file listed</numerusform>
            <numerusform>%n files listed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>読み込めないディレクトリが%n個あります: </source>
        <translation>
            <numerusform>%n folder could not be read: </numerusform>
            <numerusform>%n folders could not be read: </numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>中止しました (%1/%nファイル)  </source>
        <translation>
            <numerusform>Stopped (%1/%n file)  </numerusform>
            <numerusform>Stopped (%1/%n files)  </numerusform>
        </translation>
    </message>
    <message>
        <source>元に戻す</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>この窓で前回設定したタイムスタンプを元に戻します</source>
        <translation>Puts back the time stamps this window&apos;s last run set</translation>
    </message>
    <message>
        <source>これまでの実行を一覧し、元に戻すかやり直します</source>
        <translation>Lists the earlier runs, to undo or redo one</translation>
    </message>
    <message numerus="yes">
        <source>前回の実行で設定した%nファイルのタイムスタンプを元に戻しますか?</source>
        <translation>
            <numerusform>Put back the time stamp of the %n file the last run set?</numerusform>
            <numerusform>Put back the time stamps of the %n files the last run set?</numerusform>
        </translation>
    </message>
    <message>
        <source>元に戻せません: %1</source>
        <translation>Cannot undo: %1</translation>
    </message>
    <message>
        <source>やり直せません: %1</source>
        <translation>Cannot redo: %1</translation>
    </message>
    <message>
        <source>やり直し</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>前回の実行は元に戻してあります</source>
        <translation>The last run is undone already</translation>
    </message>
    <message>
        <source>設定ファイルの日付の情報源 (Sources, Shift) が読めません</source>
        <translation>The date sources in the settings file (Sources, Shift) cannot be read</translation>
    </message>
    <message>
        <source>ログの書き込み先: %1</source>
        <translation>The log is written to %1</translation>
    </message>
    <message>
        <source>中止(&amp;T)</source>
        <translation>S&amp;top</translation>
    </message>
    <message>
        <source>開始(&amp;S)</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>クリア(&amp;C)</source>
        <translation>&amp;Clear</translation>
    </message>
    <message>
        <source>ディレクトリ追加(&amp;D)...</source>
        <translation>Add &amp;folder...</translation>
    </message>
    <message>
        <source>ファイル追加(&amp;F)...</source>
        <translation>Add fi&amp;les...</translation>
    </message>
    <message>
        <source>確認(&amp;P)</source>
        <translation>&amp;Preview</translation>
    </message>
    <message>
        <source>今の設定で全ファイルを読み、設定する日時と情報源を表示します (ファイルは変更しません)</source>
        <translation>Reads every file with the current settings and shows the date to set and its source (no file is changed)</translation>
    </message>
    <message>
        <source>サブディレクトリ(&amp;R)</source>
        <translation>Subfolders (&amp;recursive)</translation>
    </message>
    <message>
        <source>ログを出力(&amp;L)</source>
        <translation>Write &amp;log</translation>
    </message>
    <message>
        <source>元に戻す(&amp;U)</source>
        <translation>&amp;Undo</translation>
    </message>
    <message>
        <source>履歴(&amp;H)...</source>
        <translation>&amp;History...</translation>
    </message>
    <message>
        <source>設定(&amp;O)...</source>
        <translation>Setti&amp;ngs...</translation>
    </message>
    <message>
        <source>対象拡張子(&amp;E):</source>
        <translation>&amp;Extensions:</translation>
    </message>
    <message>
        <source>. で区切って複数指定可能 (Enter でディレクトリを追加)</source>
        <translation>Several extensions parted by . , ; or spaces (Enter adds a folder)</translation>
    </message>
    <message>
        <source>表示(&amp;V):</source>
        <translation>&amp;View:</translation>
    </message>
    <message>
        <source>すべて</source>
        <translation>All</translation>
    </message>
    <message>
        <source>変更するもの</source>
        <translation>To change</translation>
    </message>
    <message>
        <source>変更したもの</source>
        <translation>Changed</translation>
    </message>
    <message>
        <source>失敗・不明</source>
        <translation>Failed or unknown</translation>
    </message>
    <message>
        <source>日付なし</source>
        <translation>No date</translation>
    </message>
    <message>
        <source>未処理</source>
        <translation>Not reached</translation>
    </message>
    <message>
        <source>検索(&amp;I):</source>
        <translation>F&amp;ind:</translation>
    </message>
    <message>
        <source>ファイル名の一部 (Ctrl+F)</source>
        <translation>Part of a file name (Ctrl+F)</translation>
    </message>
    <message numerus="yes">
        <source>  (追加待ち: %n件)</source>
        <translation>
            <numerusform>  (%n path waiting)</numerusform>
            <numerusform>  (%n paths waiting)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>確認: %n個のファイルに日付があります</source>
        <translation>
            <numerusform>Preview: %n file dated</numerusform>
            <numerusform>Preview: %n files dated</numerusform>
        </translation>
    </message>
    <message>
        <source>  (変更するもの %1)</source>
        <translation>  (%1 to change)</translation>
    </message>
    <message>
        <source>ログ: %1</source>
        <translation>Log: %1</translation>
    </message>
    <message>
        <source>元に戻すファイルはありませんでした</source>
        <translation>No file needed undoing</translation>
    </message>
    <message>
        <source>やり直すファイルはありませんでした</source>
        <translation>No file needed redoing</translation>
    </message>
    <message>
        <source>  変更不要=%1</source>
        <translation>  already=%1</translation>
    </message>
    <message>
        <source>  スキップ=%1</source>
        <translation>  skipped=%1</translation>
    </message>
    <message>
        <source>元に戻しました: 復元=%1  スキップ=%2  失敗=%3</source>
        <translation>Undone: restored=%1  skipped=%2  failed=%3</translation>
    </message>
    <message>
        <source>やり直しました: 再設定=%1  スキップ=%2  失敗=%3</source>
        <translation>Redone: set again=%1  skipped=%2  failed=%3</translation>
    </message>
    <message>
        <source>元に戻しています...</source>
        <translation>Undoing...</translation>
    </message>
    <message>
        <source>やり直しています...</source>
        <translation>Redoing...</translation>
    </message>
    <message>
        <source>中止しました  </source>
        <translation>Stopped  </translation>
    </message>
    <message numerus="yes">
        <source>%1 の実行で設定した%nファイルのタイムスタンプを元に戻しますか?</source>
        <translation>
            <numerusform>Put back the time stamp the run of %1 set on %n file?</numerusform>
            <numerusform>Put back the time stamps the run of %1 set on %n files?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 の実行で設定した%nファイルのタイムスタンプをもう一度設定しますか?</source>
        <translation>
            <numerusform>Set again the time stamp the run of %1 set on %n file?</numerusform>
            <numerusform>Set again the time stamps the run of %1 set on %n files?</numerusform>
        </translation>
    </message>
    <message>
        <source>* (対応するすべての形式)</source>
        <translation>* (every known format)</translation>
    </message>
    <message>
        <source>  日付なし=%1</source>
        <translation>  no date=%1</translation>
    </message>
    <message>
        <source>  未処理=%1</source>
        <translation>  not reached=%1</translation>
    </message>
    <message>
        <source>    ほか%1件</source>
        <translation>    and %1 more</translation>
    </message>
    <message>
        <source>履歴を読み込んでいます...</source>
        <translation>Reading the history...</translation>
    </message>
    <message>
        <source>中止しました (ファイルは変更していません)</source>
        <translation>Stopped (no file was changed)</translation>
    </message>
</context>
</TS>
