// The window's controls, laid out so that the table takes what the window
// grows by, their mnemonics and shortcuts, and the table's columns.
#include <QAction>
#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "app/ini_file.h"
#include "app/main_window.h"
#include "app/run_rows_filter.h"
#include "app/run_rows_model.h"
#include "support/lists.h"

namespace dorvane {

namespace {

// A button that shows, enables and fires an action, as a button bound to an
// action of an action list does.
void BindButtonToAction(QPushButton* button, QAction* action) {
  // Copied once by hand, since changed() reports only later changes.
  button->setText(action->text());
  button->setEnabled(action->isEnabled());
  QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
  // The button is the context object, so the connection ends with it and the lambda cannot reach a
  // deleted button.
  QObject::connect(action, &QAction::changed, button, [button, action] {
    button->setText(action->text());
    button->setEnabled(action->isEnabled());
  });
}

// Returns the same pointer with its own type, so a control can be created, named and stored in one
// expression. The name is read as Latin-1.
template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Draws a cell's own text colour (the red of 失敗 and 不明) also on the
// selected row, over the highlight.
class RowTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    // The base call fills the option in from the index, so the palette can only be changed after
    // it.
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant colour = index.data(Qt::ForegroundRole);
    // A cell without a colour of its own yields an invalid variant, which does not convert, and
    // keeps the usual highlight text.
    if (colour.canConvert<QBrush>())
      option->palette.setBrush(QPalette::HighlightedText, colour.value<QBrush>());
  }
};

// The columns' widths until the user sets them: the times and the source
// whole in the table's font, the names and folders in what is left of a
// window of middle size.
int DefaultWidth(int column, const QFontMetrics& metrics) {
  // Room for two average characters and 8 pixels: with an average width of 7 that is 22.
  const int padding = 2 * metrics.averageCharWidth() + 8;
  switch (column) {
    case RunRowsModel::kName:
      return 180;
    case RunRowsModel::kFolder:
      return 160;
    case RunRowsModel::kCurrentTime:
    case RunRowsModel::kNewDate:
      // Measured on a sample as long as a full date and time, so a larger font gives a wider
      // column.
      return metrics.horizontalAdvance(QStringLiteral("9999/99/99 99:99:99")) + padding;
    case RunRowsModel::kSource:
      return metrics.horizontalAdvance(QStringLiteral("name(date)")) + padding;
    default:
      return 120;
  }
}

}  // namespace

// Builds the window once. Qt parents own the controls, so nothing here is deleted by hand. The
// signals are connected last: adding the filter items and setting the default widths then reach no
// handler, and the defaults do not pass for widths the user chose.
void TDorvaneForm::CreateControls() {
  setObjectName(QStringLiteral("DorvaneForm"));
  // CustomizeWindowHint drops the default title bar buttons, so only the hints named here apply
  // and there is no minimise or maximise button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setMinimumSize(480, 200);
  setWindowTitle(QString::fromUtf8(kApplicationTitle));

  StartAction = Named(new QAction(tr("開始(&S)"), this), "StartAction");
  ClrListAction = Named(new QAction(tr("クリア(&C)"), this), "ClrListAction");

  auto* client = new QWidget(this);
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(6, 6, 6, 0);

  // The operation controls, in rows: the list, then the options, then what
  // the table shows. Created in the order Tab takes them.
  OpPanel = Named(new QWidget(client), "OpPanel");
  auto* panel = new QVBoxLayout(OpPanel);
  panel->setContentsMargins(0, 0, 0, 0);
  auto* listRow = new QHBoxLayout;
  AddDirBtn = Named(new QPushButton(tr("ディレクトリ追加(&D)..."), OpPanel), "AddDirBtn");
  AddFileBtn = Named(new QPushButton(tr("ファイル追加(&F)..."), OpPanel), "AddFileBtn");
  // Created without a text, which BindButtonToAction takes from the action.
  ClrListBtn = Named(new QPushButton(OpPanel), "ClrListBtn");
  BindButtonToAction(ClrListBtn, ClrListAction);
  PreviewBtn = Named(new QPushButton(tr("確認(&P)"), OpPanel), "PreviewBtn");
  PreviewBtn->setToolTip(
      tr("今の設定で全ファイルを読み、設定する日時と情報源を表示します (ファイルは変更しません)"));
  ExeButton = Named(new QPushButton(OpPanel), "ExeButton");
  BindButtonToAction(ExeButton, StartAction);
  for (QWidget* w : {AddDirBtn, AddFileBtn, ClrListBtn}) listRow->addWidget(w);
  listRow->addStretch(1);
  listRow->addWidget(PreviewBtn);
  listRow->addWidget(ExeButton);
  panel->addLayout(listRow);

  auto* optionRow = new QHBoxLayout;
  OptSubCheckBox = Named(new QCheckBox(tr("サブディレクトリ(&R)"), OpPanel), "OptSubCheckBox");
  OptLogCheckBox = Named(new QCheckBox(tr("ログを出力(&L)"), OpPanel), "OptLogCheckBox");
  UndoBtn = Named(new QPushButton(tr("元に戻す(&U)"), OpPanel), "UndoBtn");
  UndoBtn->setToolTip(tr("この窓で前回設定したタイムスタンプを元に戻します"));
  HistoryBtn = Named(new QPushButton(tr("履歴(&H)..."), OpPanel), "HistoryBtn");
  HistoryBtn->setToolTip(tr("これまでの実行を一覧し、元に戻すかやり直します"));
  SettingsBtn = Named(new QPushButton(tr("設定(&O)..."), OpPanel), "SettingsBtn");
  optionRow->addWidget(OptSubCheckBox);
  optionRow->addWidget(OptLogCheckBox);
  optionRow->addStretch(1);
  for (QWidget* w : {UndoBtn, HistoryBtn, SettingsBtn}) optionRow->addWidget(w);
  panel->addLayout(optionRow);

  auto* extensionRow = new QHBoxLayout;
  FextEditLabel = Named(new QLabel(tr("対象拡張子(&E):"), OpPanel), "FextEditLabel");
  FextEdit = Named(new QLineEdit(OpPanel), "FextEdit");
  FextEdit->setToolTip(tr(". で区切って複数指定可能 (Enter でディレクトリを追加)"));
  // An empty field means the default, which shows there in grey.
  FextEdit->setPlaceholderText(tr("* (対応するすべての形式)"));
  // The label's mnemonic, Alt+E, moves the focus to its buddy, as a label cannot take it.
  FextEditLabel->setBuddy(FextEdit);
  extensionRow->addWidget(FextEditLabel);
  extensionRow->addWidget(FextEdit, 1);
  panel->addLayout(extensionRow);

  auto* viewRow = new QHBoxLayout;
  auto* filterLabel = Named(new QLabel(tr("表示(&V):"), OpPanel), "RowFilterLabel");
  RowFilterBox = Named(new QComboBox(OpPanel), "RowFilterBox");
  const std::pair<QString, RowFilter> filters[] = {
      {tr("すべて"), RowFilter::kAll},           {tr("変更するもの"), RowFilter::kToChange},
      {tr("変更したもの"), RowFilter::kChanged}, {tr("失敗・不明"), RowFilter::kFailed},
      {tr("日付なし"), RowFilter::kNoDate},      {tr("未処理"), RowFilter::kNotReached},
  };
  // Each item carries its filter as data, and the handler reads that rather than the position, so
  // the entries can be reordered freely.
  for (const auto& [text, filter] : filters) RowFilterBox->addItem(text, static_cast<int>(filter));
  filterLabel->setBuddy(RowFilterBox);
  auto* findLabel = Named(new QLabel(tr("検索(&I):"), OpPanel), "FindLabel");
  FindEdit = Named(new QLineEdit(OpPanel), "FindEdit");
  FindEdit->setPlaceholderText(tr("ファイル名の一部 (Ctrl+F)"));
  FindEdit->setClearButtonEnabled(true);
  findLabel->setBuddy(FindEdit);
  viewRow->addWidget(filterLabel);
  viewRow->addWidget(RowFilterBox);
  viewRow->addSpacing(12);
  viewRow->addWidget(findLabel);
  viewRow->addWidget(FindEdit, 1);
  panel->addLayout(viewRow);
  layout->addWidget(OpPanel);

  rows_model_ = new RunRowsModel(FPathList, this);
  // The table shows the filter's rows, not the model's. A row number in the view therefore differs
  // from one in the model as soon as rows are sorted or hidden, and has to be mapped, as
  // CurrentRow and SetCurrentRow do.
  rows_filter_ = new RunRowsFilter(*rows_model_, this);
  FileListBox = Named(new QTableView(client), "FileListBox");
  FileListBox->setModel(rows_filter_);
  // The view does not take ownership of a delegate, so it is made the parent as well.
  FileListBox->setItemDelegate(new RowTextDelegate(FileListBox));
  FileListBox->setSelectionBehavior(QAbstractItemView::SelectRows);
  FileListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  FileListBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FileListBox->setWordWrap(false);
  FileListBox->setTextElideMode(Qt::ElideMiddle);
  FileListBox->verticalHeader()->hide();
  // With fixed heights the view does not measure the contents of rows to size them, which matters
  // for long lists.
  FileListBox->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  FileListBox->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // The last column takes whatever width is left, which is why its width is neither stored nor
  // restored.
  FileListBox->horizontalHeader()->setStretchLastSection(true);
  for (int column = 0; column < RunRowsModel::kColumnCount; ++column)
    FileListBox->setColumnWidth(column, DefaultWidth(column, FileListBox->fontMetrics()));
  // Turning sorting on sorts at once by the header's present indicator, so the name column,
  // ascending, is asked for explicitly afterwards.
  FileListBox->setSortingEnabled(true);
  FileListBox->sortByColumn(RunRowsModel::kName, Qt::AscendingOrder);
  layout->addWidget(FileListBox, 1);

  // The progress of a run, an undo or a redo: files done of all and the
  // time the rest should take, in a row of its own so that nothing hides
  // the status line's counts.
  ProgressRow = Named(new QWidget(client), "ProgressRow");
  auto* progress = new QHBoxLayout(ProgressRow);
  progress->setContentsMargins(0, 0, 0, 0);
  RunProgressBar = Named(new QProgressBar(ProgressRow), "RunProgressBar");
  // Value and maximum, such as "12/300", instead of a percentage.
  RunProgressBar->setFormat(QStringLiteral("%v/%m"));
  TimeLeftLabel = Named(new QLabel(ProgressRow), "TimeLeftLabel");
  progress->addWidget(RunProgressBar, 1);
  progress->addWidget(TimeLeftLabel);
  // While hidden, the row takes no space in the layout and the table gets its height.
  ProgressRow->hide();
  layout->addWidget(ProgressRow);
  setCentralWidget(client);

  StatusBar1 = Named(new QStatusBar(this), "StatusBar1");
  setStatusBar(StatusBar1);

  connect(AddDirBtn, &QPushButton::clicked, this, &TDorvaneForm::AddDirBtnClick);
  connect(AddFileBtn, &QPushButton::clicked, this, &TDorvaneForm::AddFileBtnClick);
  connect(PreviewBtn, &QPushButton::clicked, this, &TDorvaneForm::PreviewBtnClick);
  connect(SettingsBtn, &QPushButton::clicked, this, &TDorvaneForm::SettingsBtnClick);
  connect(UndoBtn, &QPushButton::clicked, this, &TDorvaneForm::UndoBtnClick);
  connect(HistoryBtn, &QPushButton::clicked, this, &TDorvaneForm::HistoryBtnClick);
  // Connected to the action rather than the button, so a click and the shortcut take the same
  // path.
  connect(StartAction, &QAction::triggered, this, &TDorvaneForm::StartActionExecute);
  connect(ClrListAction, &QAction::triggered, this, &TDorvaneForm::ClrListActionExecute);
  // Enter in the extension field adds a directory with those extensions.
  connect(FextEdit, &QLineEdit::returnPressed, this, &TDorvaneForm::AddDirBtnClick);
  connect(RowFilterBox, &QComboBox::currentIndexChanged, this, [this](int item) {
    rows_filter_->SetRowFilter(static_cast<RowFilter>(RowFilterBox->itemData(item).toInt()));
  });
  connect(FindEdit, &QLineEdit::textChanged, rows_filter_, &RunRowsFilter::SetNameText);
  // setModel() gives the view a new selection model, so this connection has to come after it.
  connect(FileListBox->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            // A row the user picks during a run ends the following.
            if (FRunning && !moving_selection_) following_ = false;
            // During a run the current row moves along with the work, so details wait until FDone
            // is set and FRunning is clear. The index is invalid when no row is current, for
            // instance when the filter leaves none.
            if (FDone && !FRunning && current.isValid()) ShowRowDetail(CurrentRow());
          });
  // actionTriggered comes from actions on the bar and not from setValue(), so the scrolling that
  // FollowRow causes does not count as the user's.
  connect(FileListBox->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
    if (FRunning && !moving_selection_) following_ = false;
  });
  connect(FileListBox->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
    // The last column stretches with the window: that is no choice.
    if (!moving_selection_ && column != RunRowsModel::kColumnCount - 1) columns_resized_ = true;
  });
  CreateShortcuts();
}

void TDorvaneForm::CreateShortcuts() {
  // A shortcut works only once its action belongs to a widget; adding it to the window makes it
  // work wherever the focus is in that window.
  const auto shortcut = [this](const char* name, const QKeySequence& keys, auto handler) {
    auto* action = Named(new QAction(this), name);
    action->setShortcut(keys);
    addAction(action);
    connect(action, &QAction::triggered, this, handler);
  };
  shortcut("OpenFolderShortcut", QKeySequence::Open, [this] {
    // The shortcut does not go through the button, so its state is checked here. A button also
    // counts as disabled while the panel around it is, which keeps the shortcut from starting a
    // second operation.
    if (AddDirBtn->isEnabled()) AddDirBtnClick();
  });
  StartAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
  // No menu holds this action and its button only mirrors it, so it too is added to the window for
  // its shortcut. It needs no check of its own, as a disabled action does not fire.
  addAction(StartAction);
  // Escape is passed on at any time; whether there is anything to stop is left to RequestStop.
  shortcut("StopShortcut", QKeySequence(Qt::Key_Escape), [this] { RequestStop(); });
  shortcut("UndoShortcut", QKeySequence::Undo, [this] {
    if (UndoBtn->isEnabled()) UndoBtnClick();
  });
  shortcut("FindShortcut", QKeySequence::Find, [this] {
    FindEdit->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, typing replaces it.
    FindEdit->selectAll();
  });
}

// Needs the table from CreateControls and an open FIni. Without stored widths it returns early,
// leaving the default widths and columns_resized_ untouched.
void TDorvaneForm::RestoreColumnWidths() {
  const std::string text = FIni->ReadString("Columns", "Widths", "");
  if (text.empty()) return;
  const std::vector<std::string> widths = SplitCommaFields(text, RunRowsModel::kColumnCount - 1);
  // setColumnWidth() emits sectionResized, so the flag that marks moves made by code holds that
  // handler off during the loop.
  moving_selection_ = true;
  for (int column = 0;
       column < RunRowsModel::kColumnCount - 1 && column < static_cast<int>(widths.size());
       ++column) {
    int width = 0;
    // Accepts 9 to 3999. A field that is refused leaves only its own column at the default, so of
    // three fields with a bad second one, columns 0 and 2 are still set.
    if (ParseIniInteger(widths[static_cast<std::size_t>(column)], width) && width > 8 &&
        width < 4000)
      FileListBox->setColumnWidth(column, width);
  }
  moving_selection_ = false;
  columns_resized_ = true;  // kept as read
}

// Writes the widths in the order RestoreColumnWidths reads them, without the stretched last
// column: widths of 180 and 160 start the text as "180,160".
std::string TDorvaneForm::ColumnWidthsText() const {
  std::string text;
  for (int column = 0; column < RunRowsModel::kColumnCount - 1; ++column) {
    if (column > 0) text += ',';
    text += std::to_string(FileListBox->columnWidth(column));
  }
  return text;
}

std::vector<std::string> TDorvaneForm::RowList() const { return rows_model_->Rows(); }

int TDorvaneForm::CurrentRow() const {
  // The row in the model, whatever the sorting; -1 when no row is current.
  return rows_filter_->mapToSource(FileListBox->currentIndex()).row();
}

void TDorvaneForm::SetCurrentRow(int row) {
  // A row the filter hides maps to an invalid index, which leaves the table without a current row.
  FileListBox->setCurrentIndex(rows_filter_->mapFromSource(rows_model_->index(row, 0)));
}

// Moves the selection to the row being worked on, given as a model row, until the user picks a row
// or scrolls.
void TDorvaneForm::FollowRow(int index) {
  if (!following_) return;
  const QModelIndex shown = rows_filter_->mapFromSource(rows_model_->index(index, 0));
  // A row hidden by the filter is passed over and the selection stays where it was.
  if (!shown.isValid()) return;
  // The move emits currentRowChanged. Without the flag, its handler would take it for the user's
  // choice and end the following at the first row.
  moving_selection_ = true;
  FileListBox->selectionModel()->setCurrentIndex(
      shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  FileListBox->scrollTo(shown);
  moving_selection_ = false;
}

}  // namespace dorvane
