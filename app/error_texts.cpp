#include "app/error_texts.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstring>

#include "engine/run_session.h"

namespace dorvane {

// The reason of a directory search error in the window's language.
QString CollectErrorText(const std::error_code& reason) {
  if (reason.category() == std::system_category() || reason.category() == std::generic_category())
    return SystemErrorText(reason.value());
  return QString::fromStdString(reason.message());
}

QString SystemErrorText(int error) {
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
    case EFBIG:
    case EOVERFLOW:
      return QCoreApplication::translate("dorvane", "ファイルが大きすぎます");
    case EAGAIN:
      return QCoreApplication::translate("dorvane", "一時的に利用できません");
    case EINTR:
      return QCoreApplication::translate("dorvane", "割り込まれました");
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
      return QCoreApplication::translate(
                 "dorvane::TDorvaneForm",
                 "ジャーナルのフォルダ \"%1\" は %2 が使用中です。ファイルは変更していません。")
          .arg(directory, QString::fromStdString(refusal.holder));
    case SessionRefusal::Kind::kNoPlan:
      return QString::fromStdString(refusal.message);
    case SessionRefusal::Kind::kNone:
    case SessionRefusal::Kind::kNoJournal:
      break;
  }
  return QCoreApplication::translate(
             "dorvane::TDorvaneForm",
             "ジャーナルを \"%1\" に作成できません (%2)。ファイルは変更していません。")
      .arg(directory, SystemErrorText(refusal.error));
}

QString FailureReasonText(const FailureReason& reason) {
  QString text;
  switch (reason.kind) {
    case FailureKind::kNone:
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
  if (systemSaysMore && reason.error != 0)
    text += QStringLiteral(" (") + SystemErrorText(reason.error) + ")";
  return text;
}

}  // namespace dorvane
