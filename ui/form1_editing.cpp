// Form1's editing behaviour: the lists, the attribute choice, the help line, the
// channel count and the macro boxes.

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>

#include "accessibility.h"
#include "conversions.h"
#include "editor_look.h"
#include "fixture_record.h"
#include "form1.h"
#include "message_box.h"

using namespace Qt::StringLiterals;
using namespace editor_look;

namespace {

bool InSlots(int index) { return index >= 0 && index < kAttributeSlots; }

// The entry the drop-down shows: its current entry while the edit text still reads
// it, else the first entry of exactly that text, else none.
int SelectedPosition(const QComboBox* combo) {
  const QString shown = combo->currentText();
  const int current = combo->currentIndex();
  if (current >= 0 && combo->itemText(current) == shown) return current;
  return combo->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

// Adds entries to the end of a list in one insertion, which every drop-down showing
// the list hears once.
void AppendEntries(QStandardItemModel* list, const QStringList& entries) {
  QList<QStandardItem*> items;
  items.reserve(entries.size());
  for (const QString& entry : entries) items.append(new QStandardItem(entry));
  list->invisibleRootItem()->appendRows(items);
}

// Enabled for the user, whatever the enabled state of the window around it.
bool EnabledItself(const QWidget* widget) { return !widget->testAttribute(Qt::WA_ForceDisabled); }

// A value box whose text has no byte form: its text colour then, and the colour the layout
// fixed for it before (invalid when none), to go back to.
const QColor kFaultText(0xC0, 0x00, 0x00);
constexpr char kFaultProperty[] = "varekFault";
constexpr char kLayoutTextProperty[] = "varekLayoutText";

// Every list entry shown at once where the screen has room.
constexpr int kAllAttributes = kAttributeRows;

// The attribute choice (Form1::Combo_att_Click) as it leaves a row that is not made yet,
// with typeCount entries in the type list.
ChannelRowShown AttributeChosen(ChannelRowShown row, int a, bool move, int typeCount) {
  row.attribute = static_cast<int16_t>(a);
  if (InSlots(a)) {
    const int defaultType =
        move ? AttributeCatalogue.MoveDefaultType[a] : AttributeCatalogue.LedDefaultType[a];
    if (defaultType >= 0 && defaultType < typeCount) row.type = static_cast<int16_t>(defaultType);
    row.onText =
        NumberText(move ? AttributeCatalogue.MoveOnValue[a] : AttributeCatalogue.LedOnValue[a]);
    row.typeEnabled = AttributeCatalogue.TypeSelectable[a] != 0;
    row.onEnabled = AttributeCatalogue.OnValueEditable[a] != 0;
  }
  row.typeColoured = row.typeEnabled;
  row.onWhite = row.onEnabled;
  return row;
}

}  // namespace

void Form1::ConnectRow(int row) {
  GridComboBox* attribute = Combo_att[row];
  // The user's picks from the list only (the same entry again included), never typed
  // text; code that selects an entry runs the attribute choice itself.
  connect(attribute, &GridComboBox::picked, this, [this, row] { Combo_att_Click(row); });
  // One undo step each: a pick with what the choice filled in, a type picked, an ON
  // value ended by Enter or leaving the box.
  const QString number = ChannelNumberText(row);
  connect(attribute, &GridComboBox::picked, this,
          [this, number] { CommitStep(u"Channel %1 attribute"_s.arg(number)); });
  connect(Combo_type[row], &GridComboBox::picked, this,
          [this, number] { CommitStep(u"Channel %1 type"_s.arg(number)); });
  connect(Text1[row], &QLineEdit::editingFinished, this,
          [this, number] { CommitStep(u"Channel %1 ON value"_s.arg(number)); });
  attribute->installEventFilter(this);
  if (QLineEdit* edit = attribute->lineEdit()) edit->installEventFilter(this);
  attribute->setMaxVisibleItems(kAllAttributes);
  Text1[row]->installEventFilter(this);
}

void Form1::ConnectEditing() {
  for (int k = 0; k < 2; ++k) {
    connect(Command2[k], &QPushButton::clicked, this, [this, k] { Command2_Click(k); });
    Command2[k]->setAutoRepeat(true);  // held down, the count keeps moving
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    // Every change of the value, by the user or by code.
    connect(Check2[j], &QCheckBox::stateChanged, this, [this, j] { Check2_Click(j); });
    Text3[j]->installEventFilter(this);
    Text4[j]->installEventFilter(this);
  }
  // A value box's mark goes as soon as code gives it a text with a byte form; the ON
  // boxes' as their rows are made (ConnectRowFaultMark).
  QList<LimitedLineEdit*> boxes(Text3.begin(), Text3.end());
  boxes << QList<LimitedLineEdit*>(Text4.begin(), Text4.end());
  for (LimitedLineEdit* box : boxes) {
    connect(box, &QLineEdit::textChanged, this, [this, box] {
      if (!box->hasFocus() && box->property(kFaultProperty).toBool()) CheckByteBox(box);
    });
  }
  ConnectChangeTracking();
}

void Form1::ConnectRowFaultMark(int row) {
  LimitedLineEdit* box = Text1[row];
  connect(box, &QLineEdit::textChanged, this, [this, box] {
    if (!box->hasFocus() && box->property(kFaultProperty).toBool()) CheckByteBox(box);
  });
}

void Form1::CheckByteBox(LimitedLineEdit* box) {
  // The message Make gives for this box's text.
  std::optional<FieldError> fault;
  const QString text = box->text();
  if (!TextToByte(text)) {
    for (int i = 0; i < kEditorChannels && !fault; ++i)
      if (box == rows_[i].on) fault = FieldError{FieldError::Field::OnValue, i, text};
    for (int j = 0; j < kEditorMacros && !fault; ++j) {
      if (box == Text3[j]) fault = FieldError{FieldError::Field::MacroChannel, j, text};
      if (box == Text4[j]) fault = FieldError{FieldError::Field::MacroValue, j, text};
    }
  }
  const bool marked = box->property(kFaultProperty).toBool();
  if (fault) {
    if (!marked) {
      box->setProperty(kLayoutTextProperty, box->property(kFixedTextProperty));
      box->setProperty(kFaultProperty, true);
    }
    // As a fixed text colour, so that enabling and recolouring the box keep it.
    SetBoxTextColour(box, kFaultText);
    QString message = FieldErrorMessage(*fault);
    message.replace(u"\r\n"_s, u"\n"_s);
    box->setToolTip(message);
    box->setAccessibleDescription(message);
  } else if (marked) {
    box->setProperty(kFaultProperty, QVariant());
    box->setProperty(kFixedTextProperty, box->property(kLayoutTextProperty));
    box->setProperty(kLayoutTextProperty, QVariant());
    SetBoxColour(box, BoxColour(box));  // the layout's text colour, or the theme's
    box->setToolTip(QString());
    box->setAccessibleDescription(QString());
  }
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (!closing_ && event->type() == QEvent::FocusOut) {
    // Leaving a value box shows at once whether Make could use its text.
    if (auto* box = qobject_cast<LimitedLineEdit*>(watched);
        box && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
      CheckByteBox(box);
      SayFaultOnLeaving(box);
    }
  }
  if (!closing_ && event->type() == QEvent::FocusIn) {
    // The list popping down and up again hands the focus back; that is no new focus.
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::PopupFocusReason) {
      // The drop-down itself, or the edit field inside it.
      const QObject* combo = qobject_cast<QComboBox*>(watched) ? watched : watched->parent();
      for (int i = 0; i < kEditorChannels; ++i) {
        if (combo == rows_[i].attribute) {
          Combo_att_GotFocus(i);
          break;
        }
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void Form1::Form_Load() {
  // The per-entry and per-row events of filling a hidden window reach no screen reader.
  const AccessibilityEventHold hold(!isVisible());
  QStringList attributes;
  for (int a = 0; a < kAttributeRows; ++a)
    attributes << FixedText(AttributeCatalogue.AttributeNames[a]);
  QStringList types;
  for (int t = 0; t < kTypeRows; ++t) types << FixedText(TypeNames[t]);

  // Filling the empty shared list selects entry 0 in every row; each row's attribute
  // choice runs while the type list is still empty, so its type step is skipped.
  // Rows not made yet are all alike: they take the same choice once, as values, and
  // are made showing them when first reached.
  AppendEntries(attributeList_, attributes);
  for (int i = 0; i < kEditorChannels; ++i) {
    if (!RowMade(i)) continue;
    Combo_att[i]->setCurrentIndex(0);
    Combo_att_Click(i);
  }
  unmadeRow_ = AttributeChosen(unmadeRow_, 0, Option1->isChecked(), 0);
  AppendEntries(typeList_, types);
  for (int i = 0; i < kEditorChannels; ++i)
    if (RowMade(i)) Combo_type[i]->setCurrentIndex(0);
  unmadeRow_.type = 0;
  DescribeListEntries();
  // Every row's first choice is (Null), so the help line ends with its help.
  ShowAttributeHelp(kAttrNull);
  BeginUnsavedDefinition();
  ResetUndo();  // the first step starts from the empty editor
}

void Form1::Combo_att_Click(int Index) {
  if (Index < 0 || Index >= kEditorChannels) return;
  QComboBox* type = Combo_type[Index];
  LimitedLineEdit* on = Text1[Index];

  // Each step is carried out only where its lookup succeeds; a failing step is
  // skipped and the choice goes on with the next one.
  const int a = SelectedAttribute(Index);
  ShowAttributeHelp(a);
  if (InSlots(a)) {
    const bool move = Option1->isChecked();
    const int defaultType =
        move ? AttributeCatalogue.MoveDefaultType[a] : AttributeCatalogue.LedDefaultType[a];
    if (defaultType >= 0 && defaultType < type->count()) type->setCurrentIndex(defaultType);
    const int onValue = move ? AttributeCatalogue.MoveOnValue[a] : AttributeCatalogue.LedOnValue[a];
    on->setText(NumberText(onValue));
    type->setEnabled(AttributeCatalogue.TypeSelectable[a] != 0);
    on->setEnabled(AttributeCatalogue.OnValueEditable[a] != 0);
  }
  SetBoxColour(type, EnabledItself(type) ? kLightGreen : ButtonFace());
  SetBoxColour(on, EnabledItself(on) ? kWhite : ButtonFace());
  DefinitionEdited();  // the type's enabled state has no signal of its own
}

void Form1::Combo_att_GotFocus(int Index) {
  if (Index < 0 || Index >= kEditorChannels) return;
  ShowAttributeHelp(SelectedAttribute(Index));
}

bool Form1::ShowAttributeHelp(int index) {
  if (!InSlots(index)) return false;
  Label1->setText(FixedText(AttributeCatalogue.AttributeHelp[index]));
  return true;
}

void Form1::Command2_Click(int Index) {
  if (Index == 0) {
    if (ChannelCount > 0) --ChannelCount;
  } else {
    if (ChannelCount < kEditorChannels) ++ChannelCount;
  }
  if (ChannelCount > kEditorChannels) ChannelCount = kEditorChannels;
  ApplyChannelCount();
  DefinitionEdited();
}

void Form1::ApplyChannelCount() {
  const int n = ChannelCount;
  // Rows outside 0..41 do not exist: a count above 42 shows every row and stops at
  // row 42; a negative count stops at once. Label2 then keeps its caption.
  for (int i = 0; i < n; ++i) {
    if (i >= kEditorChannels) return;
    Combo_att[i]->show();
    Combo_type[i]->show();
    Text1[i]->show();
  }
  if (n < 0) return;
  for (int i = std::max(n, 0); i < kEditorChannels; ++i) {
    if (!RowMade(i)) continue;  // a row never made was never shown
    Combo_att[i]->hide();
    Combo_type[i]->hide();
    Text1[i]->hide();
  }
  Label2->setText(SignedNumberText(n));
  AnnounceChannelCount(n);
}

void Form1::Check2_Click(int Index) {
  if (Index < 0 || Index >= kEditorMacros) return;
  const bool on = CheckValue(Index) == 1;
  const QColor colour = on ? kWhite : ButtonFace();
  for (LimitedLineEdit* box : {Text3[Index], Text4[Index]}) {
    box->setEnabled(on);
    SetBoxColour(box, colour);
  }
}

int Form1::SelectedAttribute(int row) const {
  if (row < 0 || row >= kEditorChannels) return -1;
  if (!RowMade(row)) return unmadeRow_.attribute;
  return SelectedPosition(rows_[row].attribute);
}

int Form1::SelectedType(int row) const {
  if (row < 0 || row >= kEditorChannels) return -1;
  if (!RowMade(row)) return unmadeRow_.type;
  return SelectedPosition(rows_[row].type);
}

bool Form1::UnmadeRowShows(int row, const ChannelRowState& values) const {
  if (RowMade(row)) return false;
  return values.attribute == unmadeRow_.attribute &&
         values.typeEnabled == unmadeRow_.typeEnabled && values.type == unmadeRow_.type &&
         values.onText == unmadeRow_.onText;
}

ChannelRowShown Form1::ShownRow(int row) const {
  if (!RowMade(row)) return unmadeRow_;
  const RowControls& controls = rows_[row];
  ChannelRowShown shown;
  shown.attribute = static_cast<int16_t>(SelectedAttribute(row));
  shown.type = static_cast<int16_t>(SelectedType(row));
  shown.typeEnabled = EnabledItself(controls.type);
  shown.typeColoured = BoxColour(controls.type) == kLightGreen;
  shown.onText = controls.on->text();
  shown.onEnabled = EnabledItself(controls.on);
  shown.onWhite = BoxColour(controls.on) == kWhite;
  return shown;
}

int Form1::CheckValue(int macro) const {
  if (macro < 0 || macro >= kEditorMacros) return 0;
  switch (Check2[macro]->checkState()) {
    case Qt::Checked:
      return 1;
    case Qt::PartiallyChecked:
      return 2;
    default:
      return 0;
  }
}

void Form1::SetCheckValue(int macro, int value) {
  if (macro < 0 || macro >= kEditorMacros) return;
  // The grey value turns the box tristate; its clicks stay two-state all the same.
  if (value == 2)
    Check2[macro]->setCheckState(Qt::PartiallyChecked);
  else if (value == 1)
    Check2[macro]->setCheckState(Qt::Checked);
  else if (value == 0)
    Check2[macro]->setCheckState(Qt::Unchecked);
}
