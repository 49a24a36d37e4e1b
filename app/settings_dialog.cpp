/*
 * Fills a dialog with controls from a copy of the settings and reads them back into that copy only
 * when OK is accepted, so Cancel leaves the copy as it was given. Both OK and the clock-photo
 * button collect the checked sources through CheckedSources, and both report trouble through
 * ShowError on one shared error line. The clock-photo path writes only to the shift field, whose
 * text then goes through the same parsing on OK as text typed by hand. The order of the list's
 * rows is itself data: it becomes the order of the sources.
 */
#include "app/settings_dialog.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "engine/clock_shift.h"
#include "engine/timestamp_run.h"
#include "sources/date_choice.h"

namespace dorvane {

namespace {

// The list item's data: the source it stands for.
constexpr int kSourceRole = Qt::UserRole;

}  // namespace

// As a free function it has no tr of its own, so it borrows the dialog's, which puts these texts
// in the dialog's translation context. The switch has no default: a value outside the cases leaves
// the description empty and only the name in parentheses remains.
QString DateSourceText(DateSource source) {
  // What each source is, with the name the command line and the settings
  // file use for it, so that the two can be told apart and matched.
  QString text;
  switch (source) {
    case DateSource::kExif:
      text = SettingsDialog::tr("撮影日時");
      break;
    case DateSource::kDigitized:
      text = SettingsDialog::tr("デジタル化された日時");
      break;
    case DateSource::kXmp:
      text = SettingsDialog::tr("XMP (ファイル内またはサイドカー)");
      break;
    case DateSource::kTakeout:
      text = SettingsDialog::tr("Google テイクアウトの JSON");
      break;
    case DateSource::kGps:
      text = SettingsDialog::tr("GPS の日時 (UTC)");
      break;
    case DateSource::kName:
      text = SettingsDialog::tr("ファイル名の日付");
      break;
    case DateSource::kModify:
      text = SettingsDialog::tr("最後に編集された日時");
      break;
    case DateSource::kICloud:
      text = SettingsDialog::tr("iCloud 写真の書き出しの CSV");
      break;
    case DateSource::kFolder:
      text = SettingsDialog::tr("フォルダー名の日付");
      break;
  }
  return text + QStringLiteral(" (") + QString::fromUtf8(DateSourceName(source)) + QLatin1Char(')');
}

SettingsDialog::SettingsDialog(const WindowSettings& settings, PhotoChooser choosePhoto,
                               QWidget* parent)
    : QDialog(parent), settings_(settings), choose_photo_(std::move(choosePhoto)) {
  setObjectName(QStringLiteral("SettingsDialog"));
  setWindowTitle(tr("設定"));

  strict_ = new QCheckBox(tr("厳密に読む (日付を決まった場所でだけ探す)(&R)"), this);
  strict_->setObjectName(QStringLiteral("StrictCheck"));
  strict_->setChecked(settings.strictRead);
  threads_ = new QSpinBox(this);
  threads_->setObjectName(QStringLiteral("ThreadsSpin"));
  // The range is set before the value because a spin box clamps a value to the range it has at
  // that moment. The special text replaces the lowest value, so 0 is shown as 自動 and read back as
  // 0.
  threads_->setRange(0, kMaxRunJobs);
  threads_->setSpecialValueText(tr("自動"));
  threads_->setValue(settings.readThreads);
  journal_ = new QCheckBox(tr("ジャーナルを残す (実行を元に戻せるように)(&J)"), this);
  journal_->setObjectName(QStringLiteral("JournalCheck"));
  journal_->setChecked(settings.journal);
  // A disabled box still keeps its check mark, so the journal choice passes through OK unchanged
  // when a journal is not available.
  journal_->setEnabled(settings.journalAvailable);

  // The sources in the order they are asked: the chosen ones first, as
  // the settings give them, then the others in the order of their names.
  sources_ = new QListWidget(this);
  sources_->setObjectName(QStringLiteral("SourcesList"));
  sources_->setToolTip(tr("チェックした情報源を上から順に探し、最初に見つかった日付を使います"));
  // With kName and kExif chosen in that order, those two head the list checked, and the sources
  // still missing follow unchecked.
  std::vector<DateSource> order = settings.sources;
  for (const DateSource source : EveryDateSource()) {
    if (std::find(order.begin(), order.end(), source) == order.end()) order.push_back(source);
  }
  for (const DateSource source : order) {
    auto* item = new QListWidgetItem(DateSourceText(source), sources_);
    // The source travels with its item, so a moved row still yields the right value;
    // CheckedSources casts the number back.
    item->setData(kSourceRole, static_cast<int>(source));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // Looks in the settings and not in `order`, which by now holds the unchosen sources too.
    const bool chosen = std::find(settings.sources.begin(), settings.sources.end(), source) !=
                        settings.sources.end();
    item->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
  }
  up_ = new QPushButton(tr("上へ(&U)"), this);
  up_->setObjectName(QStringLiteral("SourceUp"));
  down_ = new QPushButton(tr("下へ(&D)"), this);
  down_->setObjectName(QStringLiteral("SourceDown"));
  connect(up_, &QPushButton::clicked, this, [this] { MoveSource(-1); });
  connect(down_, &QPushButton::clicked, this, [this] { MoveSource(1); });
  // Connected only now because UpdateMoveButtons uses both buttons, which must exist before the
  // first change of row.
  connect(sources_, &QListWidget::currentRowChanged, this, [this] { UpdateMoveButtons(); });
  sources_->setCurrentRow(0);
  // Sets the buttons even when selecting row 0 changed nothing and so sent no signal, as with an
  // empty list.
  UpdateMoveButtons();

  offset_ = new QCheckBox(tr("時差の分かる日付はその時刻で設定する(&O)"), this);
  offset_->setObjectName(QStringLiteral("OffsetCheck"));
  offset_->setChecked(settings.useOffset);
  // A shift of zero is shown as an empty field, which lets the placeholder appear; ReadControls
  // turns an empty field back into zero.
  shift_ = new QLineEdit(
      settings.shift != 0 ? QString::fromStdString(ShiftText(settings.shift)) : QString(), this);
  shift_->setObjectName(QStringLiteral("ShiftEdit"));
  shift_->setPlaceholderText(tr("なし (例: +1:00, -0:30:15, +2 03:00)"));
  shift_->setToolTip(tr("すべての日付に足す時間: [+-][日 ]時:分[:秒]"));
  precise_ = new QCheckBox(tr("秒まで正確に設定する (2秒単位にしない)(&P)"), this);
  precise_->setObjectName(QStringLiteral("PreciseCheck"));
  precise_->setChecked(settings.precise);
  camera_ = new QLineEdit(QString::fromStdString(settings.camera), this);
  camera_->setObjectName(QStringLiteral("CameraEdit"));
  camera_->setPlaceholderText(tr("すべてのカメラ (例: Canon/Canon EOS R5, NIKON)"));
  camera_->setToolTip(
      tr("Exif のメーカー/機種 (またはどちらか一方) がこれと同じファイルだけに日付を設定し、"
         "ほかのカメラのファイルはそのままにします (大文字と小文字は区別しません)"));

  // A clock photo: a picture whose true time is known gives the shift.
  auto* clock = new QGroupBox(tr("時計の写真から時刻のずれを求める"), this);
  photo_ = new QLineEdit(clock);
  photo_->setObjectName(QStringLiteral("PhotoEdit"));
  auto* browse = new QPushButton(tr("参照(&B)..."), clock);
  browse->setObjectName(QStringLiteral("PhotoBrowse"));
  connect(browse, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function throws, so without a chooser the button does nothing. A
    // cancelled choice keeps the path already in the field.
    if (!choose_photo_) return;
    const QString chosen = choose_photo_(this);
    if (!chosen.isEmpty()) photo_->setText(chosen);
  });
  photo_time_ = new QDateTimeEdit(QDateTime::currentDateTime(), clock);
  photo_time_->setObjectName(QStringLiteral("PhotoTime"));
  photo_time_->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
  auto* compute = new QPushButton(tr("ずれを求める(&C)"), clock);
  compute->setObjectName(QStringLiteral("PhotoShift"));
  connect(compute, &QPushButton::clicked, this, &SettingsDialog::ShiftFromPhoto);
  photo_result_ = new QLabel(clock);
  photo_result_->setObjectName(QStringLiteral("PhotoResult"));
  photo_result_->setWordWrap(true);
  auto* photoRow = new QHBoxLayout;
  photoRow->addWidget(photo_, 1);
  photoRow->addWidget(browse);
  auto* timeRow = new QHBoxLayout;
  timeRow->addWidget(photo_time_, 1);
  timeRow->addWidget(compute);
  auto* clockForm = new QFormLayout(clock);
  auto* photoLabel = new QLabel(tr("写真(&F)"), clock);
  // The row's field is a layout, not a widget, so the label's shortcut key reaches the edit only
  // through a buddy set by hand.
  photoLabel->setBuddy(photo_);
  auto* timeLabel = new QLabel(tr("本当の時刻(&T)"), clock);
  timeLabel->setBuddy(photo_time_);
  clockForm->addRow(photoLabel, photoRow);
  clockForm->addRow(timeLabel, timeRow);
  clockForm->addRow(photo_result_);

  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("SettingsError"));
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: #c00000"));
  // A hidden label takes no room in the layout; ShowError brings it back.
  error_->hide();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("SettingsButtons"));
  connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);

  auto* threadsLabel = new QLabel(tr("読み込みスレッド数(&N)"), this);
  threadsLabel->setBuddy(threads_);
  auto* sourcesLabel = new QLabel(tr("日付の情報源 (上から順に)(&S)"), this);
  sourcesLabel->setBuddy(sources_);
  auto* shiftLabel = new QLabel(tr("時刻のずれ(&H)"), this);
  shiftLabel->setBuddy(shift_);
  auto* cameraLabel = new QLabel(tr("カメラ(&M)"), this);
  cameraLabel->setBuddy(camera_);
  auto* moves = new QVBoxLayout;
  moves->addWidget(up_);
  moves->addWidget(down_);
  moves->addStretch(1);
  auto* sourcesRow = new QHBoxLayout;
  sourcesRow->addWidget(sources_, 1);
  sourcesRow->addLayout(moves);

  auto* form = new QFormLayout;
  form->addRow(strict_);
  form->addRow(threadsLabel, threads_);
  form->addRow(journal_);
  form->addRow(sourcesLabel);
  form->addRow(sourcesRow);
  form->addRow(offset_);
  form->addRow(shiftLabel, shift_);
  form->addRow(precise_);
  form->addRow(cameraLabel, camera_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(clock);
  layout->addWidget(error_);
  layout->addWidget(buttons);
}

void SettingsDialog::accept() {
  // Starts from the current settings so that what has no control here, such as journalAvailable,
  // keeps its value.
  WindowSettings read = settings_;
  if (!ReadControls(read)) return;
  // Stored before the base class closes the dialog, since that emits the accepted signal and a
  // listener may ask for Settings() at once.
  settings_ = read;
  QDialog::accept();
}

bool SettingsDialog::CheckedSources(std::vector<DateSource>& sources) {
  sources.clear();
  for (int row = 0; row < sources_->count(); ++row) {
    const QListWidgetItem* item = sources_->item(row);
    if (item->checkState() == Qt::Checked)
      sources.push_back(static_cast<DateSource>(item->data(kSourceRole).toInt()));
  }
  if (sources.empty()) {
    ShowError(tr("日付の情報源を1つ以上チェックしてください"), sources_);
    return false;
  }
  return true;
}

// The two checks that can fail come first, so `out` is untouched when this returns false. The
// other controls need no check here: the spin box, for one, holds its own range.
bool SettingsDialog::ReadControls(WindowSettings& out) {
  std::vector<DateSource> sources;
  if (!CheckedSources(sources)) return false;
  std::int64_t shift = 0;
  const std::string shiftText = shift_->text().trimmed().toStdString();
  // Blank text skips the parser and leaves the shift at zero.
  if (!shiftText.empty() && !ParseShift(shiftText, shift)) {
    ShowError(tr("時刻のずれ「%1」が読めません。[+-][日 ]時:分[:秒] で指定してください "
                 "(時は0〜23、分と秒は0〜59)")
                  .arg(shift_->text().trimmed()),
              shift_);
    return false;
  }
  out.strictRead = strict_->isChecked();
  out.readThreads = threads_->value();
  out.journal = journal_->isChecked();
  out.sources = std::move(sources);
  out.useOffset = offset_->isChecked();
  out.shift = shift;
  out.precise = precise_->isChecked();
  out.camera = camera_->text().trimmed().toStdString();
  error_->hide();
  return true;
}

// Changes no settings by itself: the answer lands in the shift field and counts only after OK. If
// the photo's date reads 10:00:00 and the true time is 10:05:30, the shift is five and a half
// minutes forward.
void SettingsDialog::ShiftFromPhoto() {
  const QString file = photo_->text().trimmed();
  if (file.isEmpty()) {
    ShowError(tr("時計を写した写真を選んでください"), photo_);
    return;
  }
  // The photo is read with the sources and options the dialog shows now,
  // without a shift, as the run would read it; the shift field is what the
  // answer replaces.
  DateChoice choice;
  // CheckedSources has already shown the error when it fails.
  if (!CheckedSources(choice.sources)) return;
  choice.useOffset = offset_->isChecked();
  choice.precise = precise_->isChecked();
  // The clock photo must be of the camera the run is limited to.
  const QString camera = camera_->text().trimmed();
  choice.camera = camera.toStdString();
  const QDateTime truth = photo_time_->dateTime();
  ShootingTime time;
  time.year = truth.date().year();
  time.month = truth.date().month();
  time.day = truth.date().day();
  time.hour = truth.time().hour();
  time.minute = truth.time().minute();
  time.second = truth.time().second();
  std::int64_t shift = 0;
  std::string shown;
  std::string error;
  if (!ShiftFromFile(file.toStdString(), time, choice,
                     strict_->isChecked() ? ReadMode::kStrict : ReadMode::kWide, shift, shown,
                     error)) {
    // The engine's reason is worded for the command line; the window says
    // the same in its own language.
    photo_result_->clear();
    // With a camera given, the failure may come from the date or from the camera, so the text
    // names both. Passing both values in one arg call keeps a "%2" inside a file name from being
    // filled in.
    ShowError(
        camera.isEmpty()
            ? tr("「%1」からは選んだ情報源で日付が読めません").arg(file)
            : tr("「%1」からは選んだ情報源で日付が読めないか、カメラ「%2」の写真ではありません")
                  .arg(file, camera),
        photo_);
    return;
  }
  error_->hide();
  shift_->setText(QString::fromStdString(ShiftText(shift)));
  photo_result_->setText(
      tr("写真の日付 %1、時刻のずれ %2")
          .arg(QString::fromStdString(shown), QString::fromStdString(ShiftText(shift))));
}

// Moves the current row by one place, up for -1 and down for 1. The row needs its own test: with
// no current row it is -1, and moving down would give the valid-looking target 0.
void SettingsDialog::MoveSource(int by) {
  const int row = sources_->currentRow();
  const int to = row + by;
  if (row < 0 || to < 0 || to >= sources_->count()) return;
  // takeItem hands the item over to the caller and insertItem gives it back to the list, with its
  // check mark and source intact. Moving A down in A, B, C leaves B, C, and inserting at 1 gives
  // B, A, C.
  QListWidgetItem* item = sources_->takeItem(row);
  sources_->insertItem(to, item);
  // Taking the item out moved the selection to a neighbour; this returns it to the moved row, so
  // repeated clicks carry the same source on, and the signal refreshes the buttons.
  sources_->setCurrentRow(to);
}

void SettingsDialog::UpdateMoveButtons() {
  const int row = sources_->currentRow();
  up_->setEnabled(row > 0);
  // In a list of three, row 0 can only go down and row 2 only up. Without a current row, -1 + 1
  // would pass the second test, so the first is needed to keep the button off.
  down_->setEnabled(row >= 0 && row + 1 < sources_->count());
}

// `focus` may be null, which leaves the focus where it is.
void SettingsDialog::ShowError(const QString& text, QWidget* focus) {
  error_->setText(text);
  error_->show();
  if (focus != nullptr) focus->setFocus();
}

}  // namespace dorvane
