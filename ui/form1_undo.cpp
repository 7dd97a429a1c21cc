// Taking changes back: Ctrl+Z, and Ctrl+Shift+Z or Ctrl+Y again. Each step keeps the whole
// editor before and after one change as the user sees it, and puts it back as it was, so
// an undone pick never runs the attribute choice again: a fixed type or a disabled ON box
// comes back exactly, whatever the catalogue would derive now.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QKeySequence>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>
#include <utility>
#include <QUndoCommand>
#include <QUndoStack>

#include "conversions.h"
#include "editor_look.h"
#include "fixture_record.h"
#include "form1.h"

using namespace Qt::StringLiterals;
using namespace editor_look;

namespace {

// The macros as their tiles name them.
const QString kMacroName[kEditorMacros] = {u"Lamp On"_s, u"Lamp Off"_s, u"Reset"_s};

// What the user sees of the editor, apart from the file behind it.
bool SameEditor(const EditorState& a, const EditorState& b) {
  return a.name == b.name && a.channelCount == b.channelCount &&
         a.countCaption == b.countCaption &&
         a.moveFixture == b.moveFixture && a.ledFixture == b.ledFixture && a.rows == b.rows &&
         a.macros == b.macros;
}

// Setting an option button clears the other; clearing one leaves the other as it is.
void SetOption(QRadioButton* option, bool set) {
  if (option->isChecked() == set) return;
  if (set) {
    option->setChecked(true);
  } else {
    option->setAutoExclusive(false);
    option->setChecked(false);
    option->setAutoExclusive(true);
  }
}

class EditorStep : public QUndoCommand {
 public:
  EditorStep(Form1* form, EditorState before, EditorState after, bool document,
             const QString& text)
      : QUndoCommand(text),
        form_(form),
        before_(std::move(before)),
        after_(std::move(after)),
        document_(document) {}

  void undo() override { form_->ApplyState(before_, document_); }
  // The change itself has happened when the step is pushed.
  void redo() override {
    if (!std::exchange(pushed_, false)) form_->ApplyState(after_, document_);
  }

 private:
  Form1* form_;
  EditorState before_;
  EditorState after_;
  bool document_;
  bool pushed_ = true;
};

}  // namespace

QUndoStack* Form1::UndoStack() {
  if (!undoStack_ && !closing_) {
    undoStack_ = new QUndoStack(this);
    // Saving makes this point of the stack the saved one.
    connect(undoStack_, &QUndoStack::cleanChanged, this, [this] { UpdateModifiedMark(); });
  }
  return undoStack_;
}

void Form1::ConnectUndo() {
  // Window shortcuts, as Open and Save have; no menu item. A text box with typing of its
  // own to take back takes the key first (LimitedLineEdit).
  const struct {
    QKeySequence keys;
    void (Form1::*run)();
  } keys[] = {{QKeySequence(Qt::CTRL | Qt::Key_Z), &Form1::undo_Click},
              {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &Form1::redo_Click},
              {QKeySequence(Qt::CTRL | Qt::Key_Y), &Form1::redo_Click}};
  for (const auto& key : keys) {
    auto* shortcut = new QShortcut(key.keys, this);
    connect(shortcut, &QShortcut::activated, this, key.run);
  }

  connect(Text2, &QLineEdit::editingFinished, this, [this] { CommitStep(u"Fixture name"_s); });
  connect(Option1, &QRadioButton::clicked, this, [this] { CommitStep(u"MOVE fixture"_s); });
  connect(Option2, &QRadioButton::clicked, this, [this] { CommitStep(u"LED fixture"_s); });
  for (QPushButton* button : Command2) {
    // A button held down repeats its click: the whole run is one step, taken when the
    // button comes up (also when the pointer leaves it first, which clicks no more).
    connect(button, &QPushButton::clicked, this, [this, button] {
      if (!button->isDown()) CommitStep(u"DMX channels"_s);
    });
    connect(button, &QPushButton::released, this, [this, button] {
      if (!button->isDown())
        QTimer::singleShot(0, this, [this] { CommitStep(u"DMX channels"_s); });
    });
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    connect(Check2[j], &QCheckBox::clicked, this,
            [this, j] { CommitStep(u"%1 macro"_s.arg(kMacroName[j])); });
    connect(Text3[j], &QLineEdit::editingFinished, this,
            [this, j] { CommitStep(u"%1 channel"_s.arg(kMacroName[j])); });
    connect(Text4[j], &QLineEdit::editingFinished, this,
            [this, j] { CommitStep(u"%1 value"_s.arg(kMacroName[j])); });
  }
  committed_ = State();
  undoReady_ = true;
}

void Form1::ResetUndo() {
  if (!undoReady_) return;
  if (undoStack_) undoStack_->clear();
  committed_ = State();
}

EditorState Form1::State() const {
  EditorState state;
  state.name = Text2->text();
  state.channelCount = ChannelCount;
  state.countCaption = Label2->text();
  state.moveFixture = Option1->isChecked();
  state.ledFixture = Option2->isChecked();
  for (int i = 0; i < kEditorChannels; ++i) state.rows[i] = ShownRow(i);
  for (int j = 0; j < kEditorMacros; ++j) {
    state.macros[j].checkValue = static_cast<int16_t>(CheckValue(j));
    state.macros[j].channelText = Text3[j]->text();
    state.macros[j].valueText = Text4[j]->text();
  }
  state.record = FixtureRecord;
  state.baseline = baseline_;
  state.file = definitionFile_;
  state.stamp = definitionStamp_;
  return state;
}

void Form1::CommitStep(const QString& text) {
  if (!undoReady_ || applyingState_ || closing_ || !loaded_) return;
  EditorState now = State();
  if (SameEditor(now, committed_)) return;
  EditorState before = std::exchange(committed_, now);
  UndoStack()->push(new EditorStep(this, std::move(before), std::move(now), false, text));
}

void Form1::CommitDocumentStep(const QString& text, const EditorState& before) {
  if (!undoReady_ || closing_) return;
  // An edit not yet ended (typing in a box, when a key started the command) is a step of
  // its own before this one.
  if (!SameEditor(before, committed_)) {
    UndoStack()->push(new EditorStep(this, committed_, before, false, u"Edit"_s));
  }
  committed_ = State();
  UndoStack()->push(new EditorStep(this, before, committed_, true, text));
}

void Form1::ApplyState(const EditorState& state, bool withDocument) {
  applyingState_ = true;
  if (Text2->text() != state.name) Text2->setText(state.name);
  SetOption(Option1, state.moveFixture);
  SetOption(Option2, state.ledFixture);
  if (ChannelCount != state.channelCount || Label2->text() != state.countCaption) {
    ChannelCount = state.channelCount;
    ApplyChannelCount();
    Label2->setText(state.countCaption);  // also the start's caption, without the blank
  }
  for (int i = 0; i < kEditorChannels; ++i) {
    if (RowMade(i))
      ShowRowValues(i, state.rows[i]);
    else if (state.rows[i] != unmadeRow_)
      BuildChannelRow(i, state.rows[i]);
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    SetCheckValue(j, state.macros[j].checkValue);
    for (auto [box, text] : {std::pair{Text3[j], state.macros[j].channelText},
                             std::pair{Text4[j], state.macros[j].valueText}}) {
      if (box->text() == text) continue;
      box->setText(text);
      CheckByteBox(box);  // a text without a byte form shows red again
    }
    Check2_Click(j);
  }
  if (withDocument) {
    FixtureRecord = state.record;
    definitionFile_ = state.file;
    definitionStamp_ = state.stamp;
    baseline_ = state.baseline;
    ShowTitle();
  }
  UpdateModifiedMark();
  committed_ = State();
  applyingState_ = false;
}

void Form1::ShowRowValues(int row, const ChannelRowShown& shown) {
  const RowControls& controls = rows_[row];
  if (ShownRow(row) == shown) return;
  if (SelectedAttribute(row) != shown.attribute ||
      controls.attribute->currentIndex() != shown.attribute)
    controls.attribute->setCurrentIndex(shown.attribute);
  controls.type->setEnabled(shown.typeEnabled);
  if (SelectedType(row) != shown.type || controls.type->currentIndex() != shown.type)
    controls.type->setCurrentIndex(shown.type);
  const QColor typeColour = shown.typeColoured ? kLightGreen : ButtonFace();
  if (BoxColour(controls.type) != typeColour) SetBoxColour(controls.type, typeColour);
  if (controls.on->text() != shown.onText) {
    controls.on->setText(shown.onText);
    CheckByteBox(controls.on);  // a text without a byte form shows red again
  }
  controls.on->setEnabled(shown.onEnabled);
  const QColor onColour = shown.onWhite ? kWhite : ButtonFace();
  if (BoxColour(controls.on) != onColour) SetBoxColour(controls.on, onColour);
  DefinitionEdited();  // enabled states have no signal of their own
}

namespace {

// The text box with the focus forgets its own typing history: after a step of the window
// its undo or redo would type over the state the step put back.
void ForgetBoxHistory() {
  if (auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
    const int cursor = box->cursorPosition();
    box->setText(box->text());
    box->setCursorPosition(cursor);
  }
}

}  // namespace

void Form1::undo_Click() {
  const KeepFocus keep(this);
  CommitStep(u"Edit"_s);  // an edit not yet ended is taken back first
  ForgetBoxHistory();
  if (!undoStack_ || !undoStack_->canUndo()) return;
  const QString text = undoStack_->undoText();
  undoStack_->undo();
  Announce(u"Undone: %1"_s.arg(text));
}

void Form1::redo_Click() {
  const KeepFocus keep(this);
  CommitStep(u"Edit"_s);  // a new edit drops what could be redone
  ForgetBoxHistory();
  if (!undoStack_ || !undoStack_->canRedo()) return;
  const QString text = undoStack_->redoText();
  undoStack_->redo();
  Announce(u"Redone: %1"_s.arg(text));
}
