/*
 * Turns error codes and refusal records into translated sentences for the window. Most functions
 * switch on a kind and fill in paths, names or the text of a nested record: a refused run can
 * carry a plan refusal, which can in turn carry a journal read error. Errno values from searches,
 * refused runs and failed rows all end in one shared table, so a system error reads the same
 * wherever it turns up. Nothing is kept between calls.
 */
#include "app/error_texts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>
#include <cerrno>
#include <cstring>

#include "engine/collect_files.h"
#include "engine/run_session.h"

namespace dorvane {

// The reason of a directory search error in the window's language.
QString CollectErrorText(const std::error_code& reason) {
  // Values of both categories are taken as errno numbers, which is what they are on a POSIX
  // system, so one table serves both.
  if (reason.category() == std::system_category() || reason.category() == std::generic_category())
    return SystemErrorText(reason.value());
  if (reason.category() == CollectCategory()) {
    // There is no default: a value that matches no case leaves the switch and gets the category's
    // own message below.
    switch (static_cast<CollectSkip>(reason.value())) {
      case CollectSkip::kLinkOutside:
        return QCoreApplication::translate("dorvane", "指定したフォルダーの外を指すリンクです");
      case CollectSkip::kLinkNotFollowed:
        return QCoreApplication::translate("dorvane", "フォルダーへのリンクです (たどりません)");
      case CollectSkip::kSystemFolder:
        return QCoreApplication::translate("dorvane", "システムのフォルダーです (検索しません)");
    }
  }
  // Any other category words its error itself, so this text is not translated here.
  return QString::fromStdString(reason.message());
}

QString SystemErrorText(int error) {
  // The cases use the errno names because the numbers behind them differ between systems.
  switch (error) {
    case EACCES:
      return QCoreApplication::translate("dorvane", "アクセスが拒否されました");
    case EPERM:
      return QCoreApplication::translate("dorvane", "操作が許可されていません");
    case ENOENT:
      return QCoreApplication::translate("dorvane", "ファイルまたはディレクトリがありません");
    case ENOTDIR:
      return QCoreApplication::translate("dorvane", "ディレクトリではありません");
    case EISDIR:
      return QCoreApplication::translate("dorvane", "ディレクトリです");
    case EROFS:
      return QCoreApplication::translate("dorvane", "読み取り専用のファイルシステムです");
    case EIO:
      return QCoreApplication::translate("dorvane", "入出力エラーです");
    case EMFILE:
      return QCoreApplication::translate("dorvane", "開いているファイルが多すぎます");
    case ENFILE:
      return QCoreApplication::translate("dorvane", "システム全体で開いているファイルが多すぎます");
    case ENAMETOOLONG:
      return QCoreApplication::translate("dorvane", "ファイル名が長すぎます");
    case ELOOP:
      return QCoreApplication::translate("dorvane", "シンボリックリンクの段数が多すぎます");
    case ENOSPC:
      return QCoreApplication::translate("dorvane", "デバイスに空き領域がありません");
    case ENOMEM:
      return QCoreApplication::translate("dorvane", "メモリが足りません");
    case EBUSY:
      return QCoreApplication::translate("dorvane", "デバイスまたはリソースが使用中です");
    case ETXTBSY:
      return QCoreApplication::translate("dorvane", "実行中のファイルです");
    case EINVAL:
      return QCoreApplication::translate("dorvane", "引数が無効です");
    case ESTALE:
      return QCoreApplication::translate("dorvane", "ファイルハンドルが古くなっています");
    case ETIMEDOUT:
      return QCoreApplication::translate("dorvane", "接続がタイムアウトしました");
    case ENODEV:
    case ENXIO:
      return QCoreApplication::translate("dorvane", "デバイスがありません");
    // EOVERFLOW stands beside EFBIG because the system gives it when a file's size does not fit
    // the type used to report it.
    case EFBIG:
    case EOVERFLOW:
      return QCoreApplication::translate("dorvane", "ファイルが大きすぎます");
    // On Linux EWOULDBLOCK has the same value, so a case of its own would be a duplicate label and
    // would not compile.
    case EAGAIN:
      return QCoreApplication::translate("dorvane", "一時的に利用できません");
    case EINTR:
      return QCoreApplication::translate("dorvane", "割り込まれました");
    // EPIPE, for instance, which is 32 on Linux, comes out as "エラー 32 (Broken pipe)" when the
    // system's messages are in English.
    default:
      // A rare one: its number and the system's own words.
      return QCoreApplication::translate("dorvane", "エラー %1 (%2)")
          .arg(error)
          .arg(QString::fromLocal8Bit(std::strerror(error)));
  }
}

// Why a run, an undo or a redo did not begin; nothing was changed.
QString RefusalText(const SessionRefusal& refusal) {
  const QString directory = QString::fromStdString(refusal.directory);
  switch (refusal.kind) {
    case SessionRefusal::Kind::kLockHeld:
      // The context is the form's class name, the one its tr() uses, so the text is looked up
      // among the form's translations; another context would miss them. Both values go into a
      // single arg() call, which replaces the markers in one pass, so a "%2" inside a folder name
      // is left alone.
      return QCoreApplication::translate(
                 "dorvane::TDorvaneForm",
                 "ジャーナルのフォルダ \"%1\" は %2 が使用中です。ファイルは変更していません。")
          .arg(directory, HolderText(refusal.holder));
    case SessionRefusal::Kind::kNoPlan:
      return PlanRefusalText(refusal.plan);
    // Both kinds go on to the text after the switch, which reads refusal.error as an errno value.
    // A caller has to rule out kNone first, as it would be worded as a journal that could not be
    // created.
    case SessionRefusal::Kind::kNone:
    case SessionRefusal::Kind::kNoJournal:
      break;
  }
  return QCoreApplication::translate(
             "dorvane::TDorvaneForm",
             "ジャーナルを \"%1\" に作成できません (%2)。ファイルは変更していません。")
      .arg(directory, SystemErrorText(refusal.error));
}

QString PlanRefusalText(const PlanRefusal& refusal) {
  const QString directory = QString::fromStdString(refusal.directory);
  const QString name = QString::fromStdString(refusal.name);
  switch (refusal.kind) {
    case PlanRefusal::Kind::kNone:
      break;
    case PlanRefusal::Kind::kNewerUnreadable:
      // While this journal cannot be read, nobody can tell whether it is the newest run, so the
      // text names two ways on: choosing a run in the history or moving the file away. %1 is the
      // refusal's name, %3 the file the read error names, and %2 that error's own text.
      return QCoreApplication::translate(
                 "dorvane",
                 "ジャーナル \"%1\" を読み込めません (%2)。最新の実行かもしれません。"
                 "履歴から対象の実行を選ぶか、\"%3\" をフォルダー \"%4\" の外へ移してください。")
          .arg(name, JournalReadErrorText(refusal.read), QString::fromStdString(refusal.read.file),
               directory);
    case PlanRefusal::Kind::kNoJournals:
      return QCoreApplication::translate("dorvane", "フォルダー \"%1\" にジャーナルがありません")
          .arg(directory);
    case PlanRefusal::Kind::kAllUndone:
      return QCoreApplication::translate("dorvane",
                                         "フォルダー \"%1\" の実行はすべて元に戻してあります")
          .arg(directory);
    case PlanRefusal::Kind::kNoneUndone:
      return QCoreApplication::translate("dorvane",
                                         "フォルダー \"%1\" に元に戻した実行はありません")
          .arg(directory);
    case PlanRefusal::Kind::kUnreadable:
      // The read error's text already names the file, so neither the name nor the directory is
      // added.
      return JournalReadErrorText(refusal.read);
    case PlanRefusal::Kind::kNoRunNamed:
      // Every role other than kUndo is worded as a redo.
      return (refusal.role == JournalRole::kUndo
                  ? QCoreApplication::translate(
                        "dorvane", "\"%1\" は対象の実行を記録していない元に戻しのジャーナルです")
                  : QCoreApplication::translate(
                        "dorvane", "\"%1\" は対象の実行を記録していないやり直しのジャーナルです"))
          .arg(name);
  }
  // Only kNone gets here from the listed kinds, so an empty text means that nothing was refused.
  return QString();
}

QString HolderText(const LockHolder& holder) {
  if (!holder.known) return QCoreApplication::translate("dorvane", "別のプロセス");
  // Since when, in local time: the lock file says it in UTC to the
  // nanosecond.
  QString since = QString::fromStdString(holder.since);
  // The first 19 characters are exactly the date and time down to the second. The fraction and
  // zone after them do not fit the format and would make the parse fail.
  const QDateTime read =
      QDateTime::fromString(since.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  // A time that cannot be parsed is shown just as the lock file has it.
  if (read.isValid()) {
    // fromString() takes the text as local time, so its date and time are put into a new value
    // marked as UTC before the conversion. 03:04:05 in the file thus shows as 12:04:05 in Japan.
    since = QDateTime(read.date(), read.time(), QTimeZone::utc())
                .toLocalTime()
                .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
  }
  return QCoreApplication::translate("dorvane", "プロセス %1 (%2、%3 から)")
      .arg(QString::fromStdString(holder.process), CommandText(holder.what), since);
}

QString CommandText(const std::string& command) {
  // The names are compared exactly, case included; an unknown one is returned unchanged at the
  // end, so it still shows up.
  if (command == "stamp") return QCoreApplication::translate("dorvane", "コマンドライン");
  if (command == "window") return QCoreApplication::translate("dorvane", "ウィンドウ");
  if (command == "undo") return QCoreApplication::translate("dorvane", "元に戻す");
  if (command == "redo") return QCoreApplication::translate("dorvane", "やり直し");
  return QString::fromStdString(command);
}

QString JournalReadErrorText(const JournalReadError& error) {
  const QString file = QString::fromStdString(error.file);
  switch (error.kind) {
    case JournalReadError::Kind::kNone:
      break;
    case JournalReadError::Kind::kCannotOpen:
      return QCoreApplication::translate("dorvane", "ジャーナル \"%1\" を開けません").arg(file);
    case JournalReadError::Kind::kNotJournal:
      return QCoreApplication::translate("dorvane", "\"%1\" はジャーナルではありません").arg(file);
    case JournalReadError::Kind::kCannotRead:
      return QCoreApplication::translate("dorvane", "ジャーナル \"%1\" を読み込めません").arg(file);
  }
  // Empty for kNone, so a caller that builds this into a longer sentence should do so only for a
  // real error.
  return QString();
}

QString FailureReasonText(const FailureReason& reason) {
  QString text;
  // With no default here, a new kind needs its own case; without one its row would get an empty
  // reason.
  switch (reason.kind) {
    case FailureKind::kNone:
      // Returns before the suffix below, so a row without a failure has no text even if an error
      // number is set.
      return text;
    case FailureKind::kImpossibleDate:
      text = QCoreApplication::translate("dorvane", "撮影日時が実在しない日時です");
      break;
    case FailureKind::kOutOfRange:
      text = QCoreApplication::translate("dorvane", "撮影日時が1980年から2107年の範囲外です");
      break;
    case FailureKind::kReadOnly:
      text = QCoreApplication::translate("dorvane", "読み取り専用のファイルです");
      break;
    case FailureKind::kNotOwner:
      text = QCoreApplication::translate("dorvane", "ファイルの所有者ではありません");
      break;
    case FailureKind::kNotRegular:
      text = QCoreApplication::translate("dorvane", "通常のファイルではありません");
      break;
    case FailureKind::kReplaced:
      text = QCoreApplication::translate("dorvane", "読み込んだ後にファイルが置き換えられました");
      break;
    case FailureKind::kReadRefused:
      text = QCoreApplication::translate("dorvane", "読み込みを拒否されました");
      break;
    case FailureKind::kWriteFailed:
      text = QCoreApplication::translate("dorvane", "タイムスタンプを設定できませんでした");
      break;
    case FailureKind::kListingRefused:
      text = QCoreApplication::translate("dorvane", "フォルダーの一覧を読み込めません");
      break;
    case FailureKind::kSidecarRefused:
      text = QCoreApplication::translate("dorvane", "サイドカーの読み込みを拒否されました");
      break;
    case FailureKind::kSidecarNotRegular:
      text = QCoreApplication::translate("dorvane", "サイドカーが通常のファイルではありません");
      break;
    case FailureKind::kSidecarTooLarge:
      text = QCoreApplication::translate("dorvane", "サイドカーが1 MiBを超えています");
      break;
    case FailureKind::kSidecarNoDate:
      text = QCoreApplication::translate("dorvane", "サイドカーが壊れているか日付がありません");
      break;
  }
  // The system's own words where they tell more than the kind: a refused
  // read or write.
  const bool systemSaysMore =
      reason.kind == FailureKind::kReadRefused || reason.kind == FailureKind::kWriteFailed ||
      reason.kind == FailureKind::kListingRefused || reason.kind == FailureKind::kSidecarRefused;
  // A failed write with EROFS reads "タイムスタンプを設定できませんでした (読み取り専用のファイルシステムです)". Zero means there is
  // no errno to quote; without the check the suffix would speak of error 0.
  if (systemSaysMore && reason.error != 0)
    text += QStringLiteral(" (") + SystemErrorText(reason.error) + ")";
  return text;
}

}  // namespace dorvane
