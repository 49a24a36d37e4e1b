// The 設定 dialog: the options a run is read and stamped with, checked
// before the dialog lets them go.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "app/dialog_provider.h"

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace dorvane {

// A date source as the dialog lists it: what it is, and its name in the
// settings file and on the command line.
QString DateSourceText(DateSource source);

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // Answers the clock photo the user picks, or an empty text when cancelled.
  using PhotoChooser = std::function<QString(QWidget* owner)>;

  SettingsDialog(const WindowSettings& settings, PhotoChooser choosePhoto,
                 QWidget* parent = nullptr);

  // The settings as the controls show them; meaningful once accepted.
  const WindowSettings& Settings() const { return settings_; }

  // Checks every field and closes only when all of them can be taken: a
  // wrong value keeps the dialog, and every other change, open, and the
  // error line says what is wrong.
  void accept() override;

 private:
  // Reads the controls into `out`; false with the error line set (and the
  // faulty control focused) when one of them cannot be taken.
  bool ReadControls(WindowSettings& out);
  // The checked sources in their order; false with the error line set when
  // none is checked.
  bool CheckedSources(std::vector<DateSource>& sources);
  // The shift that makes the clock photo's date the time it shows, into
  // the shift field.
  void ShiftFromPhoto();
  void MoveSource(int by);
  void UpdateMoveButtons();
  void ShowError(const QString& text, QWidget* focus);

  WindowSettings settings_;
  PhotoChooser choose_photo_;
  QCheckBox* strict_ = nullptr;
  QSpinBox* threads_ = nullptr;
  QCheckBox* journal_ = nullptr;
  QListWidget* sources_ = nullptr;
  QPushButton* up_ = nullptr;
  QPushButton* down_ = nullptr;
  QCheckBox* offset_ = nullptr;
  QLineEdit* shift_ = nullptr;
  QCheckBox* precise_ = nullptr;
  QLineEdit* camera_ = nullptr;
  QLineEdit* photo_ = nullptr;
  QDateTimeEdit* photo_time_ = nullptr;
  QLabel* photo_result_ = nullptr;
  QLabel* error_ = nullptr;
};

}  // namespace dorvane
